// Conversion, advertisement and archive comment with real child runs: small host programs stand in for
// the archivers in C:\CNV\BIN and write down how they were called, so that the
// command lines, the directory they ran in and what happens to the upload when
// they fail can be seen.
#include "tester/pipeline/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/dos_files.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tester/callerio/renderer.h"
#include "tester/pipeline/archiver_commands.h"
#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

const std::string Upload = "PK\x03\x04 the upload's own bytes";

// The screen's text, row after row.
std::string screen_text() {
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column)
      text +=
          static_cast<char>(real_read_byte(video_segment(), static_cast<uint16_t>((row * 80 + column) * 2)));
    text += '\n';
  }
  return text;
}

bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }

class Reshaping : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root());
    for (const char* d : {"UP", "WORK", "PCB", "BIN"}) fs::create_directories(root() / d);
    write_c_file("CNV/UP/DEMO.ZIP", Upload);
    write_c_file("CNV/WORK/README.TXT", "extracted\r\n");
    state.config.work_dir = "C:\\CNV\\WORK";
    state.config.node_dir = "C:\\CNV\\PCB";
    state.config.zip_dir = state.config.arj_dir = state.config.lha_dir = "C:\\CNV\\BIN\\";
    state.test_file = "C:\\CNV\\UP\\DEMO.ZIP";
    state.upload_dir = "C:\\CNV\\UP\\";
    state.upload_name = "DEMO.ZIP";
    state.upload_type = UploadZip;
    state.convert_target = UploadArj;
    state.shell_prefix = "Z:\\COMMAND.COM /C ";
    state.caller_first_name = "Sysop";
    state.file_count = 1;
    select_archiver_commands(state);
    renderer_init();
    clear_rect(1, 1, 25, 80, 0x07);
    state.caller_ansi = true;  // the fields of the status screen
    ASSERT_EQ(dos_chdir("C:\\CNV\\WORK"), dos_ok);
  }
  void TearDown() override { dos_chdir("C:\\"); }

  static fs::path root() { return test_drive_c() / "CNV"; }
  static std::string host(const std::string& relative) { return (root() / relative).string(); }
  static bool exists(const std::string& relative) { return fs::exists(root() / relative); }
  static std::string read(const std::string& relative) { return read_host_file(root() / relative); }
  static std::vector<std::string> upload_directory() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root() / "UP"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The upload a plain file of that name, to be packed into a ZIP archive.
  void plain_upload(const std::string& name, const std::string& bytes) {
    fs::remove(root() / "UP/DEMO.ZIP");
    write_c_file("CNV/UP/" + name, bytes);
    state.test_file = "C:\\CNV\\UP\\" + name;
    state.upload_name = name;
    state.upload_type = UploadOther;
    state.convert_target = UploadZip;
    state.extract_command = state.add_command = state.test_command = state.delete_command = "";
  }

  // An archiver in C:\CNV\BIN: it appends "directory|arguments" to CALLS and
  // then runs the body, where $archive is the host path of its archive
  // argument (the first word that names drive C:).
  static void archiver(const std::string& name, const std::string& body) {
    const fs::path path =
        write_c_file("CNV/BIN/" + name,
                     "#!/bin/sh\n"
                     "echo \"$(pwd)|$*\" >> '" +
                         host("CALLS") +
                         "'\n"
                         "archive=''\n"
                         "for word; do case \"$word\" in C:*) archive=$(printf '%s' \"$word\" | "
                         "sed -e 's|\\\\|/|g' -e 's|^C:|" +
                         test_drive_c().string() + "|'); break;; esac; done\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }
  static std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::string text = exists("CALLS") ? read("CALLS") : "";
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  RunState state;
};

TEST(ConvertedPath, TheNamesExtensionBecomesTheTargets) {
  struct Case {
    const char* test_file;
    int target;
    const char* expected;
  } cases[] = {
      {"C:\\UP\\DEMO.ZIP", UploadArj, "C:\\UP\\DEMO.ARJ"},
      {"C:\\UP\\NOTE.TXT", UploadZip, "C:\\UP\\NOTE.ZIP"},
      {"C:\\UP\\DEMO.ARJ", UploadLzh, "C:\\UP\\DEMO.LZH"},
      {"C:\\UP.NEW\\DEMO.ZIP", UploadArj, "C:\\UP.NEW\\DEMO.ARJ"},
      {"C:\\UP.NEW\\README", UploadZip, "C:\\UP.NEW\\README.ZIP"},
      {"C:\\UP\\DEMO.", UploadZip, "C:\\UP\\DEMO.ZIP"},
      {"C:\\UP\\A.B", UploadLzh, "C:\\UP\\A.LZH"},
      {"C:DEMO", UploadArj, "C:DEMO.ARJ"},
  };
  for (const Case& c : cases) EXPECT_EQ(converted_path(c.test_file, c.target), c.expected) << c.test_file;
}

TEST(CommentCommandLine, TwoBlanksAfterTheProgramsName) {
  RunState state;
  state.config.zip_dir = "C:\\PK\\";
  state.config.arj_dir = "C:\\ARJ\\";
  state.config.comment_file = "C:\\PCB\\CMT.TXT";
  state.upload_type = UploadZip;
  state.test_file = "C:\\UP\\DEMO.ZIP";
  select_archiver_commands(state);
  EXPECT_EQ(comment_command_line(state), "C:\\PK\\PKZIP.EXE  -z -k C:\\UP\\DEMO.ZIP < C:\\PCB\\CMT.TXT");
  state.upload_type = UploadArj;
  state.test_file = "C:\\UP\\DEMO.ARJ";
  select_archiver_commands(state);
  EXPECT_EQ(comment_command_line(state), "C:\\ARJ\\ARJ.EXE  c -zC:\\PCB\\CMT.TXT C:\\UP\\DEMO.ARJ");
}

TEST_F(Reshaping, ArchivePackedFromTheWorkDirectoryWithTheTargetsCommands) {
  archiver("ARJ.EXE", "[ \"$1\" = a ] && echo new archive > \"$archive\"; exit 0");
  // An odd number of seconds: the new archive gets the minute, seconds 0.
  uint16_t handle = 0, time = 0, date = 0;
  ASSERT_EQ(dos_open(state.test_file, OpenReadWrite, &handle), dos_ok);
  ASSERT_EQ(dos_set_file_time(handle, dos_pack_time(13, 45, 37), dos_pack_date(1994, 3, 4)), dos_ok);
  dos_close(handle);
  convert_upload(state);
  const std::string work = fs::canonical(root() / "WORK").string();
  EXPECT_EQ(calls(), (std::vector<std::string>{work + "|a -y -s1 -r C:\\CNV\\UP\\DEMO.ARJ",
                                               work + "|t -y C:\\CNV\\UP\\DEMO.ARJ"}));
  EXPECT_EQ(upload_directory(), std::vector<std::string>{"DEMO.ARJ"});
  EXPECT_EQ(state.test_file, "C:\\CNV\\UP\\DEMO.ARJ");
  EXPECT_EQ(state.upload_name, "DEMO.ARJ");
  EXPECT_EQ(state.upload_type, UploadArj);
  EXPECT_EQ(state.add_command, "C:\\CNV\\BIN\\ARJ.EXE a -y -s1 -r ");
  EXPECT_TRUE(shows("File Successfully Converted")) << screen_text();
  ASSERT_EQ(dos_open(state.test_file, OpenRead, &handle), dos_ok);
  ASSERT_EQ(dos_get_file_time(handle, &time, &date), dos_ok);
  dos_close(handle);
  EXPECT_EQ(time, dos_pack_time(13, 45, 0));
  EXPECT_EQ(date, dos_pack_date(1994, 3, 4));
}

// The archiver fails, leaves a part of an archive, or reports success over an
// archive that does not pass its own test: the upload is still there with
// its bytes, nothing is left at the new name, and the pass goes on with the
// upload as it came.
TEST_F(Reshaping, AnArchiveThatCannotBeMadeNeverCostsTheUpload) {
  const char* bodies[] = {
      "[ \"$1\" = a ] && { echo part > \"$archive\"; exit 4; }; exit 0",
      "[ \"$1\" = a ] && echo damaged > \"$archive\"; [ \"$1\" = t ] && exit 3; exit 0",
      "exit 0",  // success without an archive
      "kill -9 $$",
  };
  for (const char* body : bodies) {
    SetUp();
    archiver("ARJ.EXE", body);
    convert_upload(state);
    EXPECT_EQ(upload_directory(), std::vector<std::string>{"DEMO.ZIP"}) << body;
    EXPECT_EQ(read("UP/DEMO.ZIP"), Upload) << body;
    EXPECT_EQ(state.test_file, "C:\\CNV\\UP\\DEMO.ZIP") << body;
    EXPECT_EQ(state.upload_name, "DEMO.ZIP") << body;
    EXPECT_EQ(state.upload_type, UploadZip) << body;
    EXPECT_EQ(state.add_command, "C:\\CNV\\BIN\\PKZIP.EXE -ex -a -k -p -r ") << body;
    EXPECT_GT(state.result_code, 0) << body;
    EXPECT_TRUE(shows("File Conversion Failed!")) << body << screen_text();
  }
}

// An upload whose name already has the target's extension: the new archive
// is built under a private name beside it, so that the upload's own name
// holds the whole upload while the archiver runs, and replaces it only when
// complete. A file of an aside name stays as it is.
TEST_F(Reshaping, SameNameKeepsTheWholeUploadUntilTheNewArchiveReplacesIt) {
  for (const bool archiver_works : {true, false}) {
    SetUp();
    fs::remove(root() / "UP/DEMO.ZIP");
    write_c_file("CNV/UP/DEMO.ARJ", Upload);
    write_c_file("CNV/UP/DEMO.$$0", "someone else's");
    write_c_file("CNV/UP/.sgt-new-DEMO.ARJ", "left by a killed pass");
    state.test_file = "C:\\CNV\\UP\\DEMO.ARJ";
    state.upload_name = "DEMO.ARJ";
    archiver("ARJ.EXE", "[ \"$1\" = a ] && cat '" + host("UP/DEMO.ARJ") + "' > '" + host("SEEN") +
                            "' && echo new >> \"$archive\"; " + (archiver_works ? "exit 0" : "exit 2"));
    convert_upload(state);
    const std::string work = fs::canonical(root() / "WORK").string();
    EXPECT_EQ(calls().at(0), work + "|a -y -s1 -r C:\\CNV\\UP\\.sgt-new-DEMO.ARJ");
    EXPECT_EQ(read("SEEN"), Upload) << "the upload's name held it whole while the archiver ran";
    EXPECT_EQ(upload_directory(), (std::vector<std::string>{"DEMO.$$0", "DEMO.ARJ"}));
    EXPECT_EQ(read("UP/DEMO.ARJ"), archiver_works ? "new\n" : Upload);
    EXPECT_EQ(read("UP/DEMO.$$0"), "someone else's");
    EXPECT_EQ(state.upload_type, archiver_works ? UploadArj : UploadZip);
    EXPECT_TRUE(state.conversion_new_path.empty());
  }
}

// Whatever lies beside the upload is not this pass's: a NAME.$$N an earlier
// release may have set aside, another caller's OTHER.$$0, private entries of
// another pass or archiver, young or old. The start of a pass renames and
// removes none of them.
TEST_F(Reshaping, NothingBesideTheUploadIsTouched) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  write_c_file("CNV/UP/DEMO.$$1", "a caller's own file");
  write_c_file("CNV/UP/OTHER.$$0", "someone else's");
  write_c_file("CNV/UP/.sgt-new-GONE.ARJ", "a new archive of a killed pass");
  fs::last_write_time(root() / "UP/.sgt-new-GONE.ARJ", old);
  write_c_file("CNV/UP/.sgt-a1b2c3/A.ZIP", "an archiver's working copy");
  fs::last_write_time(root() / "UP/.sgt-a1b2c3", old);
  write_c_file("CNV/UP/.sgt-new-BUSY.ARJ", "another node's conversion");
  const std::vector<std::string> before = upload_directory();
  for (const UploadType target : {UploadArj, UploadZip, ConvertNone}) {
    state.convert_target = target;
    note_set_aside_uploads(state);
    EXPECT_EQ(upload_directory(), before);
  }
  EXPECT_EQ(read("UP/DEMO.$$1"), "a caller's own file");
  EXPECT_EQ(read("UP/OTHER.$$0"), "someone else's");
  EXPECT_EQ(read("UP/.sgt-new-GONE.ARJ"), "a new archive of a killed pass");
}

// Cases where no archiver runs at all: the new name is another file's (the
// archiver would add the upload into it), or the current directory is not
// the work directory (the archiver would pack whatever directory that is).
TEST_F(Reshaping, NoArchiverRunsWhereItWouldTouchOtherFiles) {
  archiver("ARJ.EXE", "echo touched > \"$archive\"; exit 0");
  write_c_file("CNV/UP/DEMO.ARJ", "an earlier upload");
  convert_upload(state);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(read("UP/DEMO.ARJ"), "an earlier upload");
  EXPECT_EQ(read("UP/DEMO.ZIP"), Upload);
  EXPECT_TRUE(shows("File Conversion Failed!"));

  SetUp();
  archiver("ARJ.EXE", "echo touched > \"$archive\"; exit 0");
  ASSERT_EQ(dos_chdir("C:\\CNV\\PCB"), dos_ok);
  convert_upload(state);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(upload_directory(), std::vector<std::string>{"DEMO.ZIP"});
  EXPECT_EQ(state.test_file, "C:\\CNV\\UP\\DEMO.ZIP");
}

TEST_F(Reshaping, PlainFileNamedOnTheCommandLine) {
  for (const bool archiver_works : {true, false}) {
    SetUp();
    plain_upload("NOTE.TXT", "a note\r\n");
    archiver("PKZIP.EXE",
             std::string("echo zipped > \"$archive\"; ") + (archiver_works ? "exit 0" : "exit 15"));
    archiver("PKUNZIP.EXE", "exit 0");
    convert_upload(state);
    const std::string work = fs::canonical(root() / "WORK").string();
    EXPECT_EQ(calls().at(0), work + "|-ex -a -k -p -r C:\\CNV\\UP\\NOTE.ZIP C:\\CNV\\UP\\NOTE.TXT");
    if (archiver_works) {
      EXPECT_EQ(calls().at(1), work + "|-t C:\\CNV\\UP\\NOTE.ZIP");
      EXPECT_EQ(upload_directory(), std::vector<std::string>{"NOTE.ZIP"});
      EXPECT_EQ(state.upload_name, "NOTE.ZIP");
      EXPECT_EQ(state.upload_type, UploadZip);
    } else {
      EXPECT_EQ(upload_directory(), std::vector<std::string>{"NOTE.TXT"});
      EXPECT_EQ(read("UP/NOTE.TXT"), "a note\r\n");
      EXPECT_EQ(state.upload_name, "NOTE.TXT");
      EXPECT_EQ(state.upload_type, UploadOther);
      EXPECT_EQ(state.add_command, "");
    }
  }
}

// A plain file already named like the new archive goes into it under its own
// name: it is named on the command line where it lies, and the archive built
// beside it takes its name afterwards.
TEST_F(Reshaping, PlainFileWithTheArchivesNameIsAddedUnderItsName) {
  plain_upload("NOTE.ZIP", "not a ZIP at all\r\n");
  archiver("PKZIP.EXE",
           "cp '" + host("UP/NOTE.ZIP") + "' '" + host("ADDED") + "' && echo zipped > \"$archive\"");
  archiver("PKUNZIP.EXE", "exit 0");
  convert_upload(state);
  const std::string work = fs::canonical(root() / "WORK").string();
  EXPECT_EQ(calls().at(0), work + "|-ex -a -k -p -r C:\\CNV\\UP\\.sgt-new-NOTE.ZIP C:\\CNV\\UP\\NOTE.ZIP");
  EXPECT_EQ(calls().at(1), work + "|-t C:\\CNV\\UP\\.sgt-new-NOTE.ZIP");
  EXPECT_EQ(read("ADDED"), "not a ZIP at all\r\n");
  EXPECT_EQ(upload_directory(), std::vector<std::string>{"NOTE.ZIP"});
  EXPECT_EQ(read("UP/NOTE.ZIP"), "zipped\n");
}

TEST_F(Reshaping, AdvertisementAddedFromTheUploadDirectory) {
  write_c_file("CNV/PCB/BBSAD.TXT", "Call our board\r\n");
  // Leading blanks of the line are dropped on the command line.
  state.config.ad_file = "  C:\\CNV\\PCB\\BBSAD.TXT";
  for (const int code : {0, 1}) {
    fs::remove(root() / "CALLS");
    archiver("PKZIP.EXE", "exit " + std::to_string(code));
    state.file_count = 7;
    add_advertisement(state);
    const std::string up = fs::canonical(root() / "UP").string();
    EXPECT_EQ(calls(), std::vector<std::string>{
                           up + "|-ex -a -k -p -r C:\\CNV\\UP\\DEMO.ZIP C:\\CNV\\PCB\\BBSAD.TXT"});
    EXPECT_EQ(state.file_count, code == 0 ? 8 : 7);
    EXPECT_TRUE(shows(code == 0 ? "(BBSAD.TXT) Added to Archive" : "Unable to add (BBSAD.TXT) to Archive"))
        << screen_text();
  }
  // A plain file stays as it is.
  fs::remove(root() / "CALLS");
  state.upload_type = UploadOther;
  add_advertisement(state);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(state.file_count, 7);
}

// The archiver runs from the batch file: it keeps a copy of the batch file
// and of what the shell gave it as input.
TEST_F(Reshaping, CommentThroughTheBatchFileAndTheShell) {
  write_c_file("CNV/PCB/CMT.TXT", "Checked by the board\r\n");
  state.config.comment_file = "C:\\CNV\\PCB\\CMT.TXT";
  const std::string keep =
      "cat '" + host("PCB/sgtcmt.bat") + "' > '" + host("BATCH") + "'; cat > '" + host("INPUT") + "'; ";
  struct Case {
    UploadType type;
    const char* upload;
    const char* program;
    int code;
    std::string batch;
  } cases[] = {
      {UploadZip, "DEMO.ZIP", "PKZIP.EXE", 0,
       "C:\\CNV\\BIN\\PKZIP.EXE  -z -k C:\\CNV\\UP\\DEMO.ZIP < C:\\CNV\\PCB\\CMT.TXT > NUL\r\n"},
      {UploadArj, "DEMO.ARJ", "ARJ.EXE", 0,
       "C:\\CNV\\BIN\\ARJ.EXE  c -zC:\\CNV\\PCB\\CMT.TXT C:\\CNV\\UP\\DEMO.ARJ > NUL\r\n"},
      {UploadZip, "DEMO.ZIP", "PKZIP.EXE", 3,
       "C:\\CNV\\BIN\\PKZIP.EXE  -z -k C:\\CNV\\UP\\DEMO.ZIP < C:\\CNV\\PCB\\CMT.TXT > NUL\r\n"},
      // A "%" in the name is doubled, so the batch file names the upload.
      {UploadZip, "A%1%.ZIP", "PKZIP.EXE", 0,
       "C:\\CNV\\BIN\\PKZIP.EXE  -z -k C:\\CNV\\UP\\A%%1%%.ZIP < C:\\CNV\\PCB\\CMT.TXT > NUL\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove(root() / "CALLS");
    fs::remove(root() / "BATCH");
    state.upload_type = c.type;
    state.test_file = std::string("C:\\CNV\\UP\\") + c.upload;
    select_archiver_commands(state);
    archiver(c.program, keep + "exit " + std::to_string(c.code));
    add_archive_comment(state);
    EXPECT_EQ(read("BATCH"), c.batch) << c.upload;
    const std::string argument = c.type == UploadZip ? std::string("-z -k C:\\CNV\\UP\\") + c.upload
                                                     : "c -zC:\\CNV\\PCB\\CMT.TXT C:\\CNV\\UP\\DEMO.ARJ";
    ASSERT_EQ(calls().size(), 1u) << c.upload;
    EXPECT_EQ(calls()[0].substr(calls()[0].find('|') + 1), argument) << c.upload;
    if (c.type == UploadZip) {
      EXPECT_EQ(read("INPUT"), "Checked by the board\r\n") << c.upload;
    }
    EXPECT_FALSE(exists("PCB/sgtcmt.bat")) << "deleted after the run";
    EXPECT_EQ(state.result_code == 0, c.code == 0) << c.upload;
    EXPECT_TRUE(
        shows(c.code == 0 ? "Comment successfully added to archive" : "Unable to add comment to archive!"))
        << screen_text();
  }
}

TEST_F(Reshaping, NoCommentForLzhNorWithoutTheFileNorForANameTheShellWouldRedirect) {
  archiver("PKZIP.EXE", "exit 0");
  archiver("LHA.EXE", "exit 0");
  write_c_file("CNV/PCB/CMT.TXT", "Checked by the board\r\n");
  state.config.comment_file = "C:\\CNV\\PCB\\CMT.TXT";
  state.upload_type = UploadLzh;
  add_archive_comment(state);
  state.upload_type = UploadZip;
  state.config.comment_file = "C:\\CNV\\PCB\\NONE.TXT";
  add_archive_comment(state);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(shows("Comment"));

  state.config.comment_file = "C:\\CNV\\PCB\\CMT.TXT";
  state.test_file = "C:\\CNV\\UP\\A>C:\\CNV\\PCB\\X";
  add_archive_comment(state);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(exists("PCB/X"));
  EXPECT_FALSE(exists("PCB/sgtcmt.bat"));
  EXPECT_TRUE(shows("Unable to add comment to archive!"));
}

}  // namespace
