// SPDX-License-Identifier: MIT
// The speaker through ALSA's default device.
//
// Timing. The console calls play() on a clock tick, and play() returns when the tone's time has
// passed. A sequence such as a 4-tick tone, a wait for the next tick and a 1-tick tone should come
// out as one unbroken stream, or the device would run dry between the tones and start again
// late, with a click on some hardware. So the speaker keeps a lead: a new stream begins with
// kLead of silence, and from then on every sample sounds kLead after the moment it stands for.
// When play() returns, the last kLead of its tone is still in the device's buffer; a tone that
// follows while the device still has sound to play is written after exactly as much silence as
// the time that passed, so the gaps between tones keep their length to the sample. Otherwise the
// tone starts a new stream: the device is reset, given the lead and the tone, and started. Either
// way the tone lasts its length exactly and play() blocks for that length, no more: nothing is
// drained between tones, and writes wait only while the buffer is full, never past the tone's end.
#include "console/sound/alsa_speaker.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <span>
#include <system_error>

#include "console/signals.h"
#include "console/sound/alsa_library.h"
#include "console/sound/square_wave.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kWantedRate = 48000;
constexpr unsigned kBufferMicros = 200'000;
constexpr unsigned kPeriodMicros = 20'000;
// More than the one tick a tone waits for the next tick after the tone before it.
constexpr std::chrono::nanoseconds kLead = 80ms;
// A quarter of full scale: a square wave is loud.
constexpr int16_t kAmplitude = 8192;
// The longest the end of the session waits for the last tone to play out.
constexpr std::chrono::nanoseconds kLongestFarewell = 250ms;

struct Device {
  const AlsaLibrary* alsa = nullptr;
  snd_pcm_t* pcm = nullptr;
  int rate = 0;
  int64_t lead = 0;  // samples of silence a new stream begins with
};

struct HwParamsFree {
  decltype(&::snd_pcm_hw_params_free) free;
  void operator()(snd_pcm_hw_params_t* p) const { free(p); }
};
struct SwParamsFree {
  decltype(&::snd_pcm_sw_params_free) free;
  void operator()(snd_pcm_sw_params_t* p) const { free(p); }
};

// A device's buffer and period, in frames.
struct BufferFrames {
  snd_pcm_uframes_t buffer;
  snd_pcm_uframes_t period;
};

bool set_sw_params(const AlsaLibrary& alsa, snd_pcm_t* pcm, const BufferFrames& frames,
                   bool fill_silence) {
  const snd_pcm_uframes_t buffer = frames.buffer;
  const snd_pcm_uframes_t period = frames.period;
  snd_pcm_sw_params_t* raw = nullptr;
  if (alsa.snd_pcm_sw_params_malloc(&raw) < 0) return false;
  std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(raw,
                                                        SwParamsFree{alsa.snd_pcm_sw_params_free});
  if (alsa.snd_pcm_sw_params_current(pcm, sw.get()) < 0) return false;
  // The speaker starts each stream itself once the tone is written (or when the buffer is full
  // before that): a sound server that sees its stream start on the first few samples may run
  // dry at once and then wait, prebuffering, for more than a short tone holds.
  if (alsa.snd_pcm_sw_params_set_start_threshold(pcm, sw.get(), buffer) < 0) return false;
  if (alsa.snd_pcm_sw_params_set_avail_min(pcm, sw.get(), period) < 0) return false;
  if (fill_silence) {
    // Where the stream runs dry the device plays silence, not what was last in its buffer.
    snd_pcm_uframes_t boundary = 0;
    if (alsa.snd_pcm_sw_params_get_boundary(sw.get(), &boundary) < 0 ||
        alsa.snd_pcm_sw_params_set_silence_threshold(pcm, sw.get(), 0) < 0 ||
        alsa.snd_pcm_sw_params_set_silence_size(pcm, sw.get(), boundary) < 0) {
      return false;
    }
  }
  return alsa.snd_pcm_sw_params(pcm, sw.get()) == 0;
}

// Sets up an open device for mono 16-bit samples; no device when it cannot.
Device configure(const AlsaLibrary& alsa, snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (alsa.snd_pcm_hw_params_malloc(&raw) < 0) return {};
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(raw,
                                                        HwParamsFree{alsa.snd_pcm_hw_params_free});
  unsigned rate = kWantedRate;
  unsigned buffer_time = kBufferMicros;
  unsigned period_time = kPeriodMicros;
  int dir = 0;
  if (alsa.snd_pcm_hw_params_any(pcm, hw.get()) < 0 ||
      alsa.snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      alsa.snd_pcm_hw_params_set_format(pcm, hw.get(), SND_PCM_FORMAT_S16) < 0 ||
      alsa.snd_pcm_hw_params_set_channels(pcm, hw.get(), 1) < 0 ||
      alsa.snd_pcm_hw_params_set_rate_near(pcm, hw.get(), &rate, &dir) < 0 ||
      alsa.snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &buffer_time, &dir) < 0 ||
      alsa.snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &period_time, &dir) < 0 ||
      alsa.snd_pcm_hw_params(pcm, hw.get()) < 0) {
    return {};
  }
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_uframes_t period = 0;
  if (alsa.snd_pcm_hw_params_get_rate(hw.get(), &rate, &dir) < 0 ||
      alsa.snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer) < 0 ||
      alsa.snd_pcm_hw_params_get_period_size(hw.get(), &period, &dir) < 0 || rate == 0 ||
      buffer == 0) {
    return {};
  }
  // Silence filling is a refinement some plugins refuse; the stream works without it.
  if (!set_sw_params(alsa, pcm, {buffer, period}, true) &&
      !set_sw_params(alsa, pcm, {buffer, period}, false))
    return {};

  Device device{&alsa, pcm, static_cast<int>(rate), 0};
  // The lead has to fit in the buffer with a period to spare, or every tone's writes would block
  // past the tone's end.
  const auto room = static_cast<int64_t>(buffer > period ? buffer - period : buffer / 2);
  device.lead = std::max<int64_t>(1, std::min(samples_for(kLead, device.rate), room));
  return device;
}

Device open_device(const AlsaLibrary& alsa) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a device held by another program fails at once instead of waiting.
  if (alsa.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return {};
  Device device = configure(alsa, pcm);
  if (device.pcm == nullptr) alsa.snd_pcm_close(pcm);
  return device;
}

// When the helper thread opens the device. The thread starts at the program's first wait (the
// first pause of the category panel's opening) and waits kOpenDelay more, so that loading the
// library and reading ALSA's configuration (about a millisecond of work, more behind a sound
// server) fall while the program draws its first screens, not on the way to its first frame. A
// tone asked for before then starts the opening at once, and a speaker that goes away before
// then never loads the library.
struct OpeningGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool now = false;     // open at once
  bool cancel = false;  // do not open at all
};

constexpr std::chrono::milliseconds kOpenDelay{20};

// The helper thread's work: the device, or none when the library or the device is not there or
// the speaker went away first.
Device open_when_due(OpeningGate& gate) {
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait_for(lock, kOpenDelay, [&] { return gate.now || gate.cancel; });
    // A tone that was asked for is played, even when the speaker is going away by now.
    if (gate.cancel && !gate.now) return {};
  }
  const AlsaLibrary* alsa = alsa_library();
  if (alsa == nullptr) return {};
  return open_device(*alsa);
}

class AlsaSpeaker final : public Speaker {
 public:
  AlsaSpeaker(Clock& clock, bool wait_for_device, std::unique_ptr<Speaker> fallback);
  ~AlsaSpeaker() override;
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void play(int hz, std::chrono::nanoseconds duration) override;
  void begin_sequence() override {
    if (fallback_) fallback_->begin_sequence();
  }
  // Starts the helper thread that opens the device (the thread costs about 40 us to start,
  // which the program's first wait takes in its stride, and its first frame then does not).
  void prepare() override {
    start();
    if (fallback_) fallback_->prepare();
  }

 private:
  enum class Outcome { Done, Late, Failed };

  void start();
  void open_now(bool cancel);
  bool ready(TimePoint until, bool& waited);
  bool sound(int hz, TimePoint from, TimePoint until);
  Outcome write_tone(int hz, TimePoint until, int64_t count);
  Outcome write_silence(int64_t count, TimePoint until);
  Outcome write(const int16_t* samples, int64_t count, TimePoint until);
  int64_t samples_since_start(TimePoint t) const;
  bool still_sounding() const;
  void turn_off();
  // The library of the open device.
  const AlsaLibrary& alsa() const { return *device_.alsa; }

  Clock& clock_;
  // Where the tones go while there is no device (silent waits when none).
  std::unique_ptr<Speaker> fallback_;
  std::shared_ptr<OpeningGate> gate_ = std::make_shared<OpeningGate>();
  std::future<Device> opening_;
  Device device_;
  bool started_ = false;  // the helper thread was started (or the device opened without it)
  bool off_ = false;
  bool streaming_ = false;    // the stream runs on the speaker's own timing
  TimePoint stream_start_{};  // the moment the stream's first sample stands for
  int64_t written_ = 0;       // samples written since then
  bool restarted_ = false;    // the device ran dry during the current tone's writes
};

AlsaSpeaker::AlsaSpeaker(Clock& clock, bool wait_for_device, std::unique_ptr<Speaker> fallback)
    : clock_(clock), fallback_(std::move(fallback)) {
  if (!wait_for_device) return;  // the helper thread starts at the program's first wait
  gate_->now = true;
  start();
  if (opening_.valid()) {
    device_ = opening_.get();
    off_ = device_.pcm == nullptr;
  }
}

void AlsaSpeaker::start() {
  if (started_) return;
  started_ = true;
  if (!alsa_may_play(AlsaPlaces::of_system())) {
    off_ = true;
    return;
  }
  // The helper thread takes none of the signals the program handles: they stay with the threads
  // that wait for them. Faults are left unblocked so that a crash is still reported.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    opening_ = std::async(std::launch::async, [gate = gate_] { return open_when_due(*gate); });
  } catch (const std::system_error&) {
    // No thread to spare: open the device here.
    const AlsaLibrary* lib = alsa_library();
    if (lib != nullptr) device_ = open_device(*lib);
    off_ = device_.pcm == nullptr;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Tells the helper thread to open the device at once, or not at all.
void AlsaSpeaker::open_now(bool cancel) {
  {
    const std::lock_guard<std::mutex> lock(gate_->mutex);
    (cancel ? gate_->cancel : gate_->now) = true;
  }
  gate_->changed.notify_one();
}

AlsaSpeaker::~AlsaSpeaker() {
  if (opening_.valid()) {
    open_now(true);
    device_ = opening_.get();  // waits for the helper thread
  }
  if (device_.pcm == nullptr) return;
  // The end of the last tone may still be in the device: let that play out, and no more. The
  // device's own count says how long that is (a sound server's latency included).
  snd_pcm_sframes_t delay = 0;
  if (streaming_ && pending_termination() == 0 &&
      alsa().snd_pcm_state(device_.pcm) == SND_PCM_STATE_RUNNING &&
      alsa().snd_pcm_delay(device_.pcm, &delay) == 0 && delay > 0) {
    const auto left = std::chrono::nanoseconds{int64_t{delay} * 1'000'000'000 / device_.rate};
    clock_.sleep_until(clock_.now() + std::min(left, kLongestFarewell));
  }
  alsa().snd_pcm_close(device_.pcm);
}

void AlsaSpeaker::play(int hz, std::chrono::nanoseconds duration) {
  TimePoint from = clock_.now();
  const TimePoint until = from + duration;
  bool waited = false;
  if (duration > 0ns && ready(until, waited)) {
    // A device that opened only now sounds what is left of the tone.
    if (waited) from = clock_.now();
    if (!sound(hz, from, until)) turn_off();
  } else if (duration > 0ns && fallback_ && clock_.now() < until) {
    fallback_->play(hz, until - clock_.now());
  }
  clock_.sleep_until(until);
}

// Whether the device is there, waiting for it to open at most until `until`; `waited` tells
// whether it had to.
bool AlsaSpeaker::ready(TimePoint until, bool& waited) {
  waited = false;
  if (device_.pcm != nullptr) return true;
  start();  // a tone before the program's first wait (none of the game's)
  if (off_ || !opening_.valid()) return false;
  if (opening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    waited = true;
    open_now(false);
    if (opening_.wait_until(until) != std::future_status::ready) return false;
  }
  device_ = opening_.get();
  off_ = device_.pcm == nullptr;
  return !off_;
}

// Writes the tone from `from` to `until`; false when the device failed.
bool AlsaSpeaker::sound(int hz, TimePoint from, TimePoint until) {
  const int64_t length = samples_for(until - from, device_.rate);
  if (length == 0) return true;
  int64_t silence = 0;
  if (streaming_ && samples_since_start(from) < written_ && still_sounding()) {
    // The stream still holds sound: go on after as much silence as time has passed.
    silence = std::max<int64_t>(0, samples_since_start(from) + device_.lead - written_);
  } else {
    // A new stream. The device has nothing left to play, though it may still call itself
    // running (a sound server, or a device that takes samples at once): reset it.
    snd_pcm_state_t state = alsa().snd_pcm_state(device_.pcm);
    if (state == SND_PCM_STATE_SUSPENDED) {
      if (alsa().snd_pcm_recover(device_.pcm, -ESTRPIPE, 1) < 0) return false;
      state = alsa().snd_pcm_state(device_.pcm);
    }
    if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING ||
        state == SND_PCM_STATE_PAUSED) {
      alsa().snd_pcm_drop(device_.pcm);
    }
    if (alsa().snd_pcm_state(device_.pcm) != SND_PCM_STATE_PREPARED &&
        alsa().snd_pcm_prepare(device_.pcm) < 0)
      return false;
    streaming_ = true;
    stream_start_ = from;
    written_ = 0;
    silence = device_.lead;
  }
  restarted_ = false;
  Outcome outcome = write_silence(silence, until);
  if (outcome == Outcome::Done) outcome = write_tone(hz, until, length);
  if (outcome == Outcome::Failed) return false;
  // A tone shorter than the buffer has not started the stream yet.
  if (alsa().snd_pcm_state(device_.pcm) == SND_PCM_STATE_PREPARED &&
      alsa().snd_pcm_start(device_.pcm) < 0)
    return false;
  // After a late write or a restart the stream no longer keeps the speaker's timing; the next
  // tone starts a stream of its own.
  if (outcome == Outcome::Late || restarted_) streaming_ = false;
  return true;
}

AlsaSpeaker::Outcome AlsaSpeaker::write_tone(int hz, TimePoint until, int64_t count) {
  std::array<int16_t, 1024> chunk{};
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(count - done, chunk.size()));
    square_wave(hz, device_.rate, kAmplitude, done, std::span(chunk.data(), n));
    const Outcome outcome = write(chunk.data(), static_cast<int64_t>(n), until);
    if (outcome != Outcome::Done) return outcome;
    done += static_cast<int64_t>(n);
  }
  return Outcome::Done;
}

AlsaSpeaker::Outcome AlsaSpeaker::write_silence(int64_t count, TimePoint until) {
  static constexpr std::array<int16_t, 1024> kQuiet{};
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, kQuiet.size());
    const Outcome outcome = write(kQuiet.data(), n, until);
    if (outcome != Outcome::Done) return outcome;
    count -= n;
  }
  return Outcome::Done;
}

// Writes samples, waiting (in the kernel) while the buffer is full, but never past `until`.
AlsaSpeaker::Outcome AlsaSpeaker::write(const int16_t* samples, int64_t count, TimePoint until) {
  int recoveries = 0;
  int idle_wakeups = 0;
  while (count > 0) {
    if (pending_termination() != 0) return Outcome::Late;
    snd_pcm_sframes_t r =
        alsa().snd_pcm_writei(device_.pcm, samples, static_cast<snd_pcm_uframes_t>(count));
    if (r > 0) {
      samples += r;
      count -= r;
      written_ += r;
      idle_wakeups = 0;
      continue;
    }
    if (r == 0 || r == -EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock_.now());
      // A device that reports room it then refuses would otherwise keep this loop spinning.
      if (left.count() <= 0 || ++idle_wakeups > 64) return Outcome::Late;
      const int waited =
          alsa().snd_pcm_wait(device_.pcm, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
      if (waited >= 0) continue;
      r = waited;
    }
    if (r == -EINTR) continue;  // a signal; a termination request is seen above
    if ((r == -EPIPE || r == -ESTRPIPE) && ++recoveries <= 8) {
      // Run dry or suspended: the stream starts again with the next samples, off the timing.
      if (alsa().snd_pcm_recover(device_.pcm, static_cast<int>(r), 1) < 0) return Outcome::Failed;
      restarted_ = true;
      continue;
    }
    return Outcome::Failed;
  }
  return Outcome::Done;
}

// Whether the device says it still has sound to play. A sound server may take the samples
// ahead of time and then count its stream as run dry even though the speaker's own reckoning
// says sound is left; such a stream only starts again once the server has buffered more than a
// short tone holds, so the speaker starts a new stream instead. (A device that takes samples at
// once, like the null device, never has sound left; every tone then starts a new stream.)
bool AlsaSpeaker::still_sounding() const {
  snd_pcm_sframes_t delay = 0;
  return alsa().snd_pcm_state(device_.pcm) == SND_PCM_STATE_RUNNING &&
         alsa().snd_pcm_delay(device_.pcm, &delay) == 0 && delay > 0;
}

int64_t AlsaSpeaker::samples_since_start(TimePoint t) const {
  // A stream lasts seconds; anything older counts as long gone.
  const auto since = t - stream_start_;
  if (since > std::chrono::minutes(1)) return INT64_MAX / 2;
  return samples_for(since, device_.rate);
}

void AlsaSpeaker::turn_off() {
  alsa().snd_pcm_close(device_.pcm);
  device_ = {};
  off_ = true;
  streaming_ = false;
}

}  // namespace

std::unique_ptr<Speaker> open_speaker(Clock& clock, std::unique_ptr<Speaker> fallback) {
  return std::make_unique<AlsaSpeaker>(clock, false, std::move(fallback));
}

std::unique_ptr<Speaker> open_speaker_waiting(Clock& clock) {
  return std::make_unique<AlsaSpeaker>(clock, true, nullptr);
}

}  // namespace zt
