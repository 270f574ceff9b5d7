// SPDX-License-Identifier: MIT
// The page around the game: the canvas the program draws on, the queue of the player's keys and
// taps that the program's waits take, WebAudio for the speaker, the question-file store
// (IndexedDB through Emscripten's IDBFS) and its lock across the browser's tabs (Web Locks), and
// the page's buttons. The program calls the functions of the object ZT (console/web).
(function () {
  'use strict';
  const ZT = {
    frames: 0, firstFrameAt: 0, lastFrameAt: 0, lastKeyAt: 0, shownAt: 0,
    waits: 0, waiting: false, saves: 0, tones: [],
    lockHeld: false, folder: '', opened: null, muted: false,
  };
  window.ZT = ZT;
  const canvas = document.getElementById('screen');
  const frame = document.getElementById('frame');
  const context = canvas.getContext('2d', {alpha: false});

  // --- The picture: 720x400, shown at 4:3, a whole multiple where that fits ---
  let image = null;
  ZT.blit = (heap, at, x, y, w, h) => {
    if (image === null || image.data.buffer !== heap.buffer || image.at !== at) {
      image = new ImageData(new Uint8ClampedArray(heap.buffer, at, 720 * 400 * 4), 720, 400);
      image.at = at;
    }
    context.putImageData(image, 0, 0, x, y, w, h);
    ZT.frames++;
    ZT.lastFrameAt = performance.now();
    if (ZT.firstFrameAt === 0) ZT.firstFrameAt = ZT.lastFrameAt;
    // When the display frame that shows it begins (the benchmarks' figure).
    if (!shownPending) {
      shownPending = true;
      requestAnimationFrame((t) => {
        shownPending = false;
        ZT.shownAt = t;
      });
    }
  };
  let shownPending = false;
  function place() {
    const full = document.fullscreenElement === frame;
    const room = full ? {w: window.innerWidth, h: window.innerHeight}
                      : {w: Math.min(window.innerWidth - 16, 1440), h: window.innerHeight - 16};
    const dpr = window.devicePixelRatio || 1;
    // Device pixels: the largest whole multiple of 720 wide (540 high) that fits, else the
    // largest 4:3 rectangle.
    const n = Math.floor(Math.min(room.w * dpr / 720, room.h * dpr / 540));
    let w = n >= 1 ? n * 720 / dpr : Math.min(room.w, room.h * 4 / 3);
    w = Math.max(w, 160);
    canvas.style.width = w + 'px';
    canvas.style.height = (w * 3 / 4) + 'px';
  }
  window.addEventListener('resize', place);
  document.addEventListener('fullscreenchange', place);
  place();
  ZT.toggleFullScreen = () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (frame.requestFullscreen) {
      frame.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  };

  // --- Events, taken by the program's waits ---
  const events = [];
  let wake = null;
  function push(event) {
    events.push(event);
    if (wake !== null) {
      const w = wake;
      wake = null;
      w();
    }
  }
  ZT.push = push;
  ZT.takeEvent = () => (events.length > 0 ? events.shift() : null);
  ZT.waitEvent = (ms) => new Promise((resolve) => {
    if (events.length > 0) {
      resolve(1);
      return;
    }
    let timer = null;
    wake = () => {
      if (timer !== null) clearTimeout(timer);
      resolve(1);
    };
    if (ms >= 0) {
      timer = setTimeout(() => {
        wake = null;
        resolve(0);
      }, ms);
    }
  });
  ZT.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  ZT.keyWait = (waiting) => {
    ZT.waiting = waiting;
    if (waiting) ZT.waits++;
  };
  ZT.status = (text) => {
    document.getElementById('status').textContent = text;
  };

  // Keys the browser keeps: reloading, its developer tools, and chords with Ctrl or the system
  // key other than Ctrl with a letter.
  function browsers(e) {
    if (e.key === 'F5' || e.key === 'F12') return true;
    if (e.metaKey) return true;
    return e.ctrlKey && !e.altKey && !/^[a-zA-Z]$/.test(e.key);
  }
  canvas.addEventListener('keydown', (e) => {
    startAudio();
    if (e.isComposing || browsers(e)) return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    if (!e.ctrlKey) e.preventDefault();
    ZT.lastKeyAt = e.timeStamp;
    push('k\t' + e.key + '\t' + mods);
  });
  canvas.addEventListener('pointerdown', (e) => {
    startAudio();
    canvas.focus();
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    const col = Math.floor((e.clientX - r.left) / r.width * 80);
    const row = Math.floor((e.clientY - r.top) / r.height * 25);
    if (row >= 0 && row < 25 && col >= 0 && col < 80) push('p\t' + row + '\t' + col);
  });
  for (const button of document.querySelectorAll('button[data-key]')) {
    // The canvas keeps the keyboard focus.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      startAudio();
      push('k\t' + button.dataset.key + '\t0');
      canvas.focus();
    });
  }
  document.getElementById('full').addEventListener('click', ZT.toggleFullScreen);

  // --- Sound: square waves at the exact frequency for the exact time ---
  let audio = null;
  let audioEnd = 0;
  const muteBox = document.getElementById('mute');
  try {
    ZT.muted = localStorage.getItem('zunktriv.muted') === '1';
  } catch (e) { /* storage refused: not remembered */ }
  muteBox.checked = ZT.muted;
  muteBox.addEventListener('change', () => {
    ZT.muted = muteBox.checked;
    try {
      localStorage.setItem('zunktriv.muted', ZT.muted ? '1' : '0');
    } catch (e) { /* not remembered */ }
    canvas.focus();
  });
  // Browsers start audio only after a key or tap of the player's.
  function startAudio() {
    if (audio === null && (window.AudioContext || window.webkitAudioContext)) {
      audio = new (window.AudioContext || window.webkitAudioContext)();
    }
    if (audio !== null && audio.state === 'suspended') audio.resume();
  }
  ZT.audioState = () => (audio === null ? 'none' : audio.state);
  // One tone into `destination` of `ac`, from `start` for `seconds`.
  ZT.buildTone = (ac, destination, hz, start, seconds) => {
    const osc = ac.createOscillator();
    osc.type = 'square';
    osc.frequency.value = hz;
    const gain = ac.createGain();
    gain.gain.value = 0.12;
    osc.connect(gain);
    gain.connect(destination);
    osc.start(start);
    osc.stop(start + seconds);
  };
  ZT.tone = (hz, seconds) => {
    ZT.tones.push({hz: hz, seconds: seconds, at: performance.now()});
    if (ZT.tones.length > 1000) ZT.tones.shift();
    if (audio === null || audio.state !== 'running' || ZT.muted) return;
    const now = audio.currentTime;
    // A tone that follows another at once starts where that one ends on the audio clock.
    const start = audioEnd > now && audioEnd - now < 0.05 ? audioEnd : now;
    ZT.buildTone(audio, audio.destination, hz, start, seconds);
    audioEnd = start + seconds;
  };
  // What a tone sounds like: rendered offline as the page plays it, its frequency from the
  // rising zero crossings and its length from the first to the last sample that is not silent.
  ZT.measureTone = async (hz, seconds) => {
    const rate = 48000;
    const ac = new OfflineAudioContext(1, Math.ceil(rate * (seconds + 0.1)), rate);
    ZT.buildTone(ac, ac.destination, hz, 0, seconds);
    const data = (await ac.startRendering()).getChannelData(0);
    let first = -1;
    let last = -1;
    const rising = [];
    for (let i = 1; i < data.length; i++) {
      if (Math.abs(data[i]) > 1e-3) {
        if (first < 0) first = i;
        last = i;
      }
      if (data[i - 1] < 0 && data[i] >= 0) rising.push(i);
    }
    const periods = rising.length - 1;
    return {
      hz: periods > 0 ? periods * rate / (rising[rising.length - 1] - rising[0]) : 0,
      seconds: first < 0 ? 0 : (last - first + 1) / rate,
    };
  };

  // --- The question-file store ---
  // The store's files by name, time and size: what was written since the store was last saved.
  function stamp(FS) {
    let s = '';
    try {
      for (const name of FS.readdir(ZT.folder)) {
        if (name === '.' || name === '..') continue;
        const st = FS.stat(ZT.folder + '/' + name);
        s += name + ':' + st.mtime.getTime() + ':' + st.size + ';';
      }
    } catch (e) { /* no store */ }
    return s;
  }
  const sync = (FS, load) => new Promise((resolve) => FS.syncfs(load, (err) => resolve(err)));
  ZT.mountStore = async (FS, IDBFS, folder) => {
    ZT.folder = folder;
    try {
      FS.mkdir(folder);
      FS.mount(IDBFS, {}, folder);
      await sync(FS, true);
    } catch (e) {
      ZT.status('The browser keeps no files for this page (' + e + '): the marks last as long as the page.');
    }
    ZT.savedStamp = stamp(FS);
  };
  // Only the page that holds the store's lock writes it back: another tab's copy may be older.
  ZT.saveStore = async (FS) => {
    if (!ZT.lockHeld || ZT.folder === '') return;
    const now = stamp(FS);
    if (now === ZT.savedStamp) return;
    await sync(FS, false);
    ZT.savedStamp = now;
    ZT.saves++;
  };
  ZT.takeLock = async (FS, waitMs, reload) => {
    if (ZT.lockHeld) return true;
    if (!navigator.locks) {
      ZT.lockHeld = true;  // no Web Locks: no other tab can be told apart
      return true;
    }
    const got = await new Promise((resolve) => {
      const options = waitMs > 0 ? {signal: AbortSignal.timeout(waitMs)} : {ifAvailable: true};
      navigator.locks.request('zunktriv-question-store', options, (lock) => {
        resolve(lock !== null);
        // Held while the page lives.
        return lock === null ? undefined : new Promise(() => {});
      }).catch(() => resolve(false));
    });
    if (got) {
      ZT.lockHeld = true;
      // Another tab may have written the store since this page loaded it.
      if (reload) await sync(FS, true);
      ZT.savedStamp = stamp(FS);
    }
    return got;
  };
  ZT.inStore = (FS, fd) => {
    try {
      const stream = FS.getStream(fd);
      return !!(stream && stream.path && ZT.folder && stream.path.startsWith(ZT.folder + '/'));
    } catch (e) {
      return false;
    }
  };

  // --- Opening and saving question files ---
  // The largest file opened: the question-library tool's own limit on what it reads.
  const kMaxFileBytes = 64 * 1024 * 1024;
  function open(file) {
    if (!file) return;
    if (file.size > kMaxFileBytes) {
      ZT.status(file.name + ': the file is larger than 64 MB, more than any question file of the' +
                ' game needs\nThe file was not opened; your question file is as it was.');
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      ZT.opened = {name: file.name, bytes: new Uint8Array(reader.result)};
      push('o');
      canvas.focus();
    };
    reader.onerror = () => ZT.status(file.name + ': cannot be read (' + reader.error + ')' +
                                     '\nThe file was not opened; your question file is as it was.');
    reader.readAsArrayBuffer(file);
  }
  ZT.openBytes = (name, bytes) => {
    ZT.opened = {name: name, bytes: bytes};
    push('o');
  };
  const picker = document.getElementById('picker');
  document.getElementById('open').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    open(picker.files[0]);
    picker.value = '';
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer && e.dataTransfer.files.length > 0) open(e.dataTransfer.files[0]);
  });
  // The demo set the page came with, opened as any file is (it takes the stored file's place).
  document.getElementById('demo').addEventListener('click', () => {
    ZT.openBytes('ZUNKTRIV.dat', window.Module.FS.readFile('/demo/ZUNKTRIV.dat'));
    canvas.focus();
  });
  ZT.storedFile = () => window.Module.FS.readFile(ZT.folder + '/ZUNKTRIV.dat');
  document.getElementById('save').addEventListener('click', () => {
    let bytes;
    try {
      bytes = ZT.storedFile();
    } catch (e) {
      ZT.status('There is no question file to save yet.');
      return;
    }
    const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'ZUNKTRIV.dat';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    canvas.focus();
  });

  window.Module = Object.assign(window.Module || {}, {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
  canvas.focus();
})();
