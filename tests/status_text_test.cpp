#include "core/status_text.hpp"

#include <gtest/gtest.h>

#include "files/files.hpp"

namespace qm {
namespace {

// The paths are made from UTF-8 as the program makes them: a narrow string alone would be taken
// in the ANSI code page on Windows.
TEST(StatusText, FileLabel) {
  EXPECT_EQ(file_status_text(std::nullopt), "ファイル: 未保存");
  EXPECT_EQ(file_status_text(path_from_utf8("/home/み/物語 1.qmdf")),
            "ファイル: /home/み/物語 1.qmdf");
  // A file name that is not UTF-8 still shows, with the replacement character.
  EXPECT_EQ(file_status_text(path_from_utf8("/tmp/\xff\xfe.qmdf")),
            "ファイル: /tmp/\uFFFD\uFFFD.qmdf");
}

TEST(StatusText, HistoryLabel) {
  EXPECT_EQ(history_status_text(0, 0), "Undo: 0 | Redo: 0");
  EXPECT_EQ(history_status_text(3, 0), "Undo: 3 | Redo: 0");
  EXPECT_EQ(history_status_text(2, 1), "Undo: 2 | Redo: 1");
  EXPECT_EQ(history_status_text(100, 100), "Undo: 100 | Redo: 100");
}

}  // namespace
}  // namespace qm
