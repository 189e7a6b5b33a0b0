// A failed file operation in a run at the keyboard: the fault shim
// (tests/fault_shim.cpp) fails one call while quox works between the saved
// and the restored screen. The terminal must come back as it was, with what
// the run wrote and the report after it still to be read.
#include <gtest/gtest.h>

#include <cerrno>

#include "test_support/child_process.h"
#include "test_support/files.h"
#include "tests/fault_injection.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using test_support::readFile;
using test_support::ScratchDirectory;
using test_support::writeFile;
using tests::colourfulScreen;
using tests::Fault;
using tests::Screen;
using tests::TerminalSession;

const std::string Password = "geheim";

struct Case {
  const char* name;
  bool decode;
  std::string contents;
  const char* op;
  int error;
  unsigned long at;          // the call of op that fails; 0: the last one
  std::string expectedText;  // shown after "Bitte warten ..."
  int status;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string archive() { return "PK\x03\x04" + std::string(50000, 'a'); }

class FaultAtTheKeyboard : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    writeFile(dir_.file("plain"), GetParam().contents);
    const auto r =
        test_support::runProgram(QUOX_BINARY, {"plain", "encoded", "cod", "30"},
                                 {.directory = dir_.path(), .input = Password + "\n" + Password + "\n"});
    ASSERT_EQ(r.status, 0) << r.output;
  }

  // Runs quox on a terminal full of content and types the password(s).
  std::unique_ptr<TerminalSession> start(const std::vector<std::string>& environment) {
    const Case& c = GetParam();
    const std::vector<std::string> args = c.decode ? std::vector<std::string>{"encoded", "target", "dec"}
                                                   : std::vector<std::string>{"plain", "target", "cod", "30"};
    auto s = std::make_unique<TerminalSession>(
        QUOX_BINARY, args,
        tests::TerminalOptions{
            .screen = colourfulScreen(25, 80, 4, 0), .directory = dir_.path(), .environment = environment});
    const std::vector<std::string> prompts =
        c.decode ? std::vector<std::string>{tests::Prompt}
                 : std::vector<std::string>{tests::NewPrompt, tests::ConfirmPrompt};
    for (const std::string& prompt : prompts) {
      EXPECT_TRUE(s->waitForText(prompt));
      s->type(Password + "\r");
    }
    return s;
  }

  ScratchDirectory dir_;
};

TEST_P(FaultAtTheKeyboard, TheTerminalComesBackWithTheReportToRead) {
  const Case& c = GetParam();
  const std::string log = dir_.file("fault.log");
  unsigned long at = c.at;
  if (at == 0) {
    auto counting = start(tests::faultEnvironment(log));
    ASSERT_TRUE(counting->waitForExit());
    ASSERT_EQ(counting->exitStatus(), 0);
    at = tests::readFaultReport(log).counts.at(c.op);
    ::unlink(dir_.file("target").c_str());
  }

  auto s = start(tests::faultEnvironment(log, Fault{c.op, at, c.error}));
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), c.status);
  ASSERT_TRUE(tests::readFaultReport(log).injected);

  EXPECT_TRUE(tests::sameSettings(s->settings(), s->initialSettings()));
  const Screen after = s->screen();
  EXPECT_FALSE(after.alternate);
  EXPECT_TRUE(after.cursor.visible);
  const std::string text = after.text();
  const auto report = text.find(c.expectedText);
  ASSERT_NE(report, std::string::npos) << text;
  // The codec's message comes after a screen clear; the fatal report after
  // the texts of the run, which stay on the normal screen.
  if (c.status != 101 || c.expectedText.rfind("Runtime", 0) == 0) {
    const auto wait = text.find("Bitte warten ...");
    ASSERT_NE(wait, std::string::npos) << text;
    EXPECT_LT(wait, report);
  } else {
    // The clear leaves nothing of the screen before it: the rows hold the
    // message's two lines and the reason, each after a blank row, and no more.
    int first = 0;
    while (first < after.rows && after.rowText(first).find(c.expectedText) == std::string::npos) ++first;
    ASSERT_LT(first + 4, after.rows) << text;
    for (int row = 0; row < after.rows; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      if (row == first) {
        EXPECT_EQ(after.rowText(row), c.expectedText);
      } else if (row == first + 2) {
        EXPECT_EQ(after.rowText(row), "CLEANING UP AND RETURNING TO CALLING ROUTINE");
      } else if (row == first + 4) {
        EXPECT_EQ(after.rowText(row).rfind("Schreibfehler, ", 0), 0u) << after.rowText(row);
      } else {
        EXPECT_EQ(after.rowText(row), "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultAtTheKeyboard,
    ::testing::Values(
        // The last write of an encoding: the ciphered payload to the target.
        Case{"EncodeTargetWrite", false, archive(), "write", ENOSPC, 0, "Runtime error 101 at 0021:4000.", 101},
        // The last write of a decoding: the expansion into the target.
        Case{"DecodeExpansionWrite", true, std::string(60000, 'q'), "write", ENOSPC, 0,
             "SEVERE DISK I/O ERROR IN MODULE: TRAQ1213.OBJ COMPRESS/DECOMPRESS", 101},
        // The last rename of a stored decoding: the deciphered payload to the target.
        Case{"DecodeTargetRename", true, archive(), "rename", EACCES, 0, "Runtime error 005 at 0021:5600.", 5},
        // The second write of an encoding: the compressor's first piece (the
        // first is the header file).
        Case{"EncodeCompressionWrite", false, std::string(60000, 'q'), "write", ENOSPC, 2,
             "SEVERE DISK I/O ERROR IN MODULE: TRAQ1213.OBJ COMPRESS/DECOMPRESS", 101},
        // The first create of an encoding: the header file.
        Case{"EncodeHeaderCreate", false, "text", "create", EACCES, 1, "Runtime error 005 at 0021:3C00.", 5}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
