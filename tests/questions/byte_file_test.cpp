// SPDX-License-Identifier: MIT
// Byte-level file access: a write at an offset and its flush put the bytes where they are told,
// leave the position and every other byte alone, and report a closed file.
#include "questions/byte_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/questions/dbf_test_support.h"

namespace zt {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

TEST(ByteFileTest, AWriteAndItsFlushChangeOnlyItsBytesAndKeepThePosition) {
  struct Case {
    std::uint64_t offset;
    std::string bytes;
    std::string want;
  };
  // The literals are split after the hex escape because an escape takes in every hex digit that
  // follows, so "\x03bcdef" would be read as one oversized character.
  const std::vector<Case> cases = {
      {0, "\x03",
       "\x03"
       "bcdefghij"},
      {0, "\xFD",
       "\xFD"
       "bcdefghij"},
      {4, "XYZ", "abcdXYZhij"},
      {9, "J", "abcdefghiJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.bytes.size()) +
                 " bytes");
    TempDir dir("zt-test-bytefile");
    const std::string path = dir.file("f.dat");
    write_bytes(path, "abcdefghij");
    Result<ByteFile> f = ByteFile::open(path);
    ASSERT_TRUE(f.ok()) << f.error();
    // Offset 2 lies outside every case's write, so the read below must give 'c'. If the write of
    // "XYZ" at 4 moved the position, it would give 'h' from offset 7 instead.
    ASSERT_TRUE(f->seek(2));
    ASSERT_TRUE(f->write_at(c.offset, c.bytes));
    ASSERT_TRUE(f->sync_written(c.offset, c.bytes));
    char next = 0;
    ASSERT_EQ(*f->read(&next, 1), 1u);
    EXPECT_EQ(next, c.want[2]) << "the position stays where the last seek put it";
    // The write at offset 9 ends exactly at byte 10, so even the last case must not grow the file.
    EXPECT_EQ(*f->size(), 10u);
    ASSERT_TRUE(f->close());
    EXPECT_EQ(read_bytes(path), c.want);
  }
}

TEST(ByteFileTest, AWriteOrFlushOfAClosedFileFails) {
  TempDir dir("zt-test-bytefile");
  const std::string path = dir.file("f.dat");
  write_bytes(path, "abc");
  Result<ByteFile> f = ByteFile::open(path);
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_TRUE(f->close());
  // Both calls run while the list is built, before the first check, and each must fail with the
  // path in its message.
  for (const Status& st : {f->write_at(0, "x"), f->sync_written(0, "x")}) {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), path + ": the file is closed");
  }
  // A refused write must also leave the contents on disk as they were.
  EXPECT_EQ(read_bytes(path), "abc");
}

}  // namespace
}  // namespace zt
