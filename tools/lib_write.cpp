// New question files.
#include "tools/lib_write.h"

#include <string_view>

#include "console/byte_file.h"
#include "console/dbf.h"
#include "game/question_schema.h"
#include "tools/lib_io.h"

namespace zt::tools {

void write_question_file(const std::string& target, const std::vector<StoredQuestion>& questions,
                         const WriteOptions& options) {
  NewFile out(target, options.replace);
  Result<dbf::Table> created = dbf::Table::create(out.temp_path(), question_schema());
  auto named = [&](const std::string& text) {
    std::string t = text;
    for (std::size_t at = t.find(out.temp_path()); at != std::string::npos; at = t.find(out.temp_path())) {
      t.replace(at, out.temp_path().size(), target);
    }
    return t;
  };
  if (!created) throw Failure{kExitCantCreate, named(created.error())};
  dbf::Table& t = *created;
  for (const StoredQuestion& q : questions) {
    const std::string correct(1, q.correct);
    const std::string category = std::to_string(q.category);
    const std::string viewed(1, q.viewed);
    const std::vector<std::string_view> values = {q.question,   q.answers[0], q.answers[1],
                                                  q.answers[2], q.answers[3], correct,
                                                  category,     viewed};
    if (Status s = t.append(values); !s) throw Failure{kExitIo, named(s.error())};
  }
  if (Status s = t.close(); !s) throw Failure{kExitIo, named(s.error())};
  if (options.lock) {
    Result<ByteFile> f = ByteFile::open(out.temp_path());
    if (!f) throw Failure{kExitIo, named(f.error())};
    const char locked = static_cast<char>(dbf::kLockedVersion);
    if (Status s = f->seek(0); !s) throw Failure{kExitIo, named(s.error())};
    if (Status s = f->write(std::string_view(&locked, 1)); !s) throw Failure{kExitIo, named(s.error())};
    if (Status s = f->close(); !s) throw Failure{kExitIo, named(s.error())};
  }
  out.commit();
}

}  // namespace zt::tools
