// One table of hostile names, places and streams, run against every program: odd file names,
// outputs that are links, devices, FIFOs or folders, a full disk as standard output, pipes as
// inputs. Each row gives the program, its arguments, the status it must end with and the files
// as they must be afterwards; no row may leave a temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

const std::map<std::string, std::string> kPrograms = {
    {"seqtally", SEQTALLY_EXE},   {"tallyshow", TALLYSHOW_EXE}, {"tallyhead", TALLYHEAD_EXE},
    {"tallyprep", TALLYPREP_EXE}, {"tallyeval", TALLYEVAL_EXE}, {"tallyscan", TALLYSCAN_EXE},
    {"tallyfind", TALLYFIND_EXE},
};

// Names no program may stumble over.
const std::string kNotUtf8 = "bad\xff\xfe name";
const std::string kLong(240, 'n');  // with an extension, 250 bytes or so: as long as a name goes

// What a path must be after the run.
enum class Kind { kAbsent, kFile, kSymlink, kFifo, kCharDevice, kDirectory };
struct Expect {
  std::string path;  // "@" stands for the row's folder
  Kind kind;
  std::string contains = "";  // a file's bytes, or a symbolic link's target's bytes, hold this
};

struct Row {
  const char* name;
  const char* program;
  std::vector<std::string> args;  // "@" stands for the row's folder
  int status;
  std::vector<Expect> after;
  std::string err = "";          // standard error holds this
  std::string in = "";           // a fixture whose bytes are fed to standard input
  bool full_stdout = false;      // standard output is /dev/full
  std::string fifo_reader = "";  // a FIFO the test reads while the program runs
};

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new TempDir;
    const fs::path& d = fixtures_->path();
    fs::copy_file(EXAMPLES_DIR "/example-coding.fa", d / "c.fa");
    fs::copy_file(EXAMPLES_DIR "/example-noncoding.fa", d / "n.fa");
    fs::copy_file(ANNOTATION_TEST_DATA "/synthetic.gbk", d / "g.gbk");
    const RunResult r = test_support::run_program(
        SEQTALLY_EXE, {"-x", "--batch", "--name", "hostile", (d / "c.fa").string(),
                       (d / "n.fa").string(), "2", (d / "m.mat").string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  // A folder holding the fixtures under the names a row uses, the odd ones included, and the
  // places outputs go to: a link to a file still to be made, a link to an existing file, a FIFO,
  // a character device, a folder.
  static void prepare(const fs::path& d) {
    for (const char* f : {"c.fa", "n.fa", "g.gbk", "m.mat"}) {
      fs::copy_file(fixtures_->path() / f, d / f);
      fs::copy_file(fixtures_->path() / f, d / (kNotUtf8 + "." + f));
      fs::copy_file(fixtures_->path() / f, d / (std::string("-dash.") + f));
      fs::copy_file(fixtures_->path() / f, d / (std::string("new\nline.") + f));
    }
    fs::create_symlink("made.by.run", d / "new.link");
    fs::create_symlink("old.target", d / "old.link");
    fs::create_symlink("made.svg", d / "link.svg");
    test_support::write_file(d / "old.target", "earlier\n");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((d / "fifo.svg").c_str(), 0600), 0);
    fs::create_directory(d / "folder");
    // A device of our own (the null device) where we may make one; /dev/null otherwise, which a
    // program that ran unprivileged could not replace.
    if (geteuid() != 0 || mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      fs::create_symlink("/dev/null", d / "null");
    }
  }

 public:
  static std::string expand(const std::string& text, const fs::path& d) {
    std::string out;
    for (char c : text) {
      if (c == '@') {
        out += d.string();
      } else {
        out += c;
      }
    }
    return out;
  }

 protected:
  static TempDir* fixtures_;
};
TempDir* Hostile::fixtures_ = nullptr;

void check_after(const Expect& e, const fs::path& d) {
  const std::string path = Hostile::expand(e.path, d);
  SCOPED_TRACE(path);
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  switch (e.kind) {
    case Kind::kAbsent:
      EXPECT_FALSE(exists);
      return;
    case Kind::kFile:
      ASSERT_TRUE(exists && S_ISREG(st.st_mode));
      break;
    case Kind::kSymlink:
      ASSERT_TRUE(exists && S_ISLNK(st.st_mode));
      break;
    case Kind::kFifo:
      EXPECT_TRUE(exists && S_ISFIFO(st.st_mode));
      return;
    case Kind::kCharDevice:
      // Ours, or the link to /dev/null: either way still the device.
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      return;
    case Kind::kDirectory:
      EXPECT_TRUE(exists && S_ISDIR(st.st_mode));
      return;
  }
  const std::string bytes = read_file(path);
  EXPECT_FALSE(bytes.empty());
  EXPECT_NE(bytes.find(e.contains), std::string::npos);
}

// Everything a row's folder holds that the program made: no name may begin with "." (the
// temporary files) and nothing may appear inside the folder "folder".
void check_no_leftovers(const fs::path& d) {
  for (const fs::directory_entry& entry : fs::directory_iterator(d)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
  EXPECT_TRUE(fs::is_empty(d / "folder"));
}

const std::string kBadMat = kNotUtf8 + ".m.mat";
const std::string kBadC = kNotUtf8 + ".c.fa";
const std::string kBadN = kNotUtf8 + ".n.fa";

const Row kRows[] = {
    // Names that are not UTF-8, hold a blank, begin with "-" or hold a line feed.
    {"trainer, odd names in and out",
     "seqtally",
     {"-x", "--batch", "@/" + kBadC, "@/new\nline.n.fa", "2", "@/" + kNotUtf8 + ".out"},
     0,
     {{"@/" + kNotUtf8 + ".out", Kind::kFile, "XDRFORM"}}},
    {"trainer, names after -- that begin with -",
     "seqtally",
     {"-x", "--batch", "--", "-dash.c.fa", "-dash.n.fa", "2", "-dash.out"},
     0,
     {}},
    {"viewer, odd name", "tallyshow", {"@/" + kBadMat}, 0, {}},
    {"viewer, name with a line feed", "tallyshow", {"@/new\nline.m.mat"}, 0, {}},
    {"summary as JSON, odd name", "tallyhead", {"--json", "@/" + kBadMat}, 0, {}},
    {"summary, name beginning with -", "tallyhead", {"--", "-dash.m.mat"}, 0, {}},
    {"extractor, odd names in and out",
     "tallyprep",
     {"@/" + kNotUtf8 + ".g.gbk", "-o", "@/" + kNotUtf8, "--report", "@/" + kNotUtf8 + ".json"},
     0,
     {{"@/" + kNotUtf8 + ".coding.fa", Kind::kFile, ">"},
      {"@/" + kNotUtf8 + ".json", Kind::kFile, "\xef\xbf\xbd"}}},
    {"evaluator as JSON, odd names",
     "tallyeval",
     {"--json", "@/" + kBadMat, "@/" + kBadC, "@/new\nline.n.fa"},
     0,
     {}},
    // Names as long as a folder takes.
    {"trainer, 250-byte output",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "@/" + kLong + ".mat"},
     0,
     {{"@/" + kLong + ".mat", Kind::kFile}}},
    {"extractor, 250-byte outputs",
     "tallyprep",
     {"@/g.gbk", "-o", "@/" + kLong},
     0,
     {{"@/" + kLong + ".coding.fa", Kind::kFile, ">"}}},
    {"evaluator, 250-byte table",
     "tallyeval",
     {"--tsv", "@/" + kLong + ".tsv", "@/m.mat", "@/c.fa", "@/n.fa"},
     0,
     {{"@/" + kLong + ".tsv", Kind::kFile, "d0"}}},
    // Outputs that are symbolic links: written through, the link kept.
    {"trainer through a link",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "@/old.link"},
     0,
     {{"@/old.link", Kind::kSymlink}, {"@/old.target", Kind::kFile, "XDRFORM"}}},
    {"extractor report through a link to a file to be made",
     "tallyprep",
     {"@/g.gbk", "-o", "@/p", "--report", "@/new.link"},
     0,
     {{"@/new.link", Kind::kSymlink}, {"@/made.by.run", Kind::kFile, "\"cds\""}}},
    {"evaluator table through a link",
     "tallyeval",
     {"--tsv", "@/old.link", "@/m.mat", "@/c.fa", "@/n.fa"},
     0,
     {{"@/old.link", Kind::kSymlink}, {"@/old.target", Kind::kFile, "d0"}}},
    {"evaluator picture through a link",
     "tallyeval",
     {"--plot", "@/link.svg", "@/m.mat", "@/c.fa", "@/n.fa"},
     0,
     {{"@/link.svg", Kind::kSymlink}, {"@/made.svg", Kind::kFile, "<svg"}}},
    // Devices are written, never replaced.
    {"trainer into a device",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "@/null"},
     0,
     {{"@/null", Kind::kCharDevice}}},
    {"extractor report into a device",
     "tallyprep",
     {"@/g.gbk", "-o", "@/p", "--report", "@/null"},
     0,
     {{"@/null", Kind::kCharDevice}, {"@/p.coding.fa", Kind::kFile}}},
    {"evaluator table into a device",
     "tallyeval",
     {"--tsv", "@/null", "@/m.mat", "@/c.fa", "@/n.fa"},
     0,
     {{"@/null", Kind::kCharDevice}}},
    // FIFOs are written, never replaced.
    {"trainer into a FIFO",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "@/fifo"},
     0,
     {{"@/fifo", Kind::kFifo}},
     "",
     "",
     false,
     "fifo"},
    {"extractor report into a FIFO",
     "tallyprep",
     {"@/g.gbk", "-o", "@/p", "--report", "@/fifo"},
     0,
     {{"@/fifo", Kind::kFifo}},
     "",
     "",
     false,
     "fifo"},
    {"evaluator table into a FIFO",
     "tallyeval",
     {"--tsv", "@/fifo", "@/m.mat", "@/c.fa", "@/n.fa"},
     0,
     {{"@/fifo", Kind::kFifo}},
     "",
     "",
     false,
     "fifo"},
    // Folders are no outputs, and outputs in folders that cannot take them fail before the work.
    {"trainer into a folder",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "@/folder"},
     1,
     {{"@/folder", Kind::kDirectory}},
     "ERROR: could not open"},
    {"trainer into a missing folder",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "@/none/m.mat"},
     1,
     {},
     "ERROR: could not open"},
    // A prefix in folders that do not exist gets them made; a prefix that names a device or a
    // FIFO makes nothing.
    {"extractor into a missing folder",
     "tallyprep",
     {"@/g.gbk", "-o", "@/none/deeper/p"},
     0,
     {{"@/none/deeper/p.coding.fa", Kind::kFile, ">"}}},
    {"extractor prefix that is a device",
     "tallyprep",
     {"@/g.gbk", "-o", "@/null"},
     1,
     {{"@/null", Kind::kCharDevice}, {"@/null.coding.fa", Kind::kAbsent}},
     "names a device"},
    {"extractor prefix that is a FIFO",
     "tallyprep",
     {"@/g.gbk", "-o", "@/fifo"},
     1,
     {{"@/fifo", Kind::kFifo}, {"@/fifo.coding.fa", Kind::kAbsent}},
     "names a FIFO"},
    {"extractor report where a file is no folder",
     "tallyprep",
     {"@/g.gbk", "-o", "@/p", "--report", "@/c.fa/r.json"},
     1,
     {{"@/p.coding.fa", Kind::kAbsent}},
     "Not a directory"},
    {"evaluator table into a folder",
     "tallyeval",
     {"--tsv", "@/folder", "@/m.mat", "@/c.fa", "@/n.fa"},
     1,
     {{"@/folder", Kind::kDirectory}},
     "Is a directory"},
    {"cross-validation picture into a missing folder",
     "tallyeval",
     {"--cv", "2", "--orders", "0-1", "--plot", "@/none/p.png", "@/c.fa", "@/n.fa"},
     1,
     {},
     "No such file or directory"},
    // Outputs that are inputs.
    {"extractor output that is its input",
     "tallyprep",
     {"@/g.gbk", "-o", "@/p", "--report", "@/g.gbk"},
     1,
     {{"@/g.gbk", Kind::kFile, "LOCUS"}},
     "would overwrite the input"},
    {"evaluator table that is its input",
     "tallyeval",
     {"--tsv", "@/c.fa", "@/m.mat", "@/c.fa", "@/n.fa"},
     1,
     {{"@/c.fa", Kind::kFile, ">"}},
     "would overwrite the input"},
    // A full disk behind standard output is a failure like any other, --help included.
    {"trainer help, full disk",
     "seqtally",
     {"--help"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"trainer to standard output, full disk",
     "seqtally",
     {"-x", "--batch", "@/c.fa", "@/n.fa", "1", "-"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"viewer, full disk",
     "tallyshow",
     {"@/m.mat"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"viewer version, full disk",
     "tallyshow",
     {"--version"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"summary, full disk",
     "tallyhead",
     {"@/m.mat"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"summary help, full disk",
     "tallyhead",
     {"--help"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"extractor help, full disk",
     "tallyprep",
     {"--help"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"evaluator, full disk",
     "tallyeval",
     {"@/m.mat", "@/c.fa", "@/n.fa"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"cross-validation as JSON, full disk",
     "tallyeval",
     {"--cv", "2", "--orders", "0", "--json", "@/c.fa", "@/n.fa"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    // Pipes as inputs.
    {"trainer reads a pipe",
     "seqtally",
     {"-x", "--batch", "-", "@/n.fa", "1", "@/m1.mat"},
     0,
     {{"@/m1.mat", Kind::kFile}},
     "",
     "c.fa"},
    {"viewer reads a pipe", "tallyshow", {"/dev/stdin"}, 0, {}, "", "m.mat"},
    {"summary reads a pipe", "tallyhead", {"/dev/stdin"}, 0, {}, "", "m.mat"},
    {"extractor reads a pipe",
     "tallyprep",
     {"-", "-o", "@/p"},
     0,
     {{"@/p.coding.fa", Kind::kFile, ">"}},
     "",
     "g.gbk"},
    {"extractor reads a pipe through /dev/stdin",
     "tallyprep",
     {"/dev/stdin", "-o", "@/p"},
     0,
     {{"@/p.coding.fa", Kind::kFile, ">"}},
     "",
     "g.gbk"},
    {"evaluator reads a pipe",
     "tallyeval",
     {"--json", "@/m.mat", "-", "@/n.fa"},
     0,
     {},
     "",
     "c.fa"},
    {"cross-validation reads a pipe",
     "tallyeval",
     {"--cv", "2", "--orders", "0", "@/c.fa", "-"},
     0,
     {},
     "",
     "n.fa"},
    // The scanner: six tracks named after one prefix, a picture, a genome from anywhere.
    {"scanner, odd names in and out",
     "tallyscan",
     {"-o", "@/" + kNotUtf8, "@/" + kBadMat, "@/" + kBadC},
     0,
     {{"@/" + kNotUtf8 + ".c2.bedgraph", Kind::kFile, "track type=bedGraph"}}},
    {"scanner, bigWig with odd names",
     "tallyscan",
     {"--bigwig", "-o", "@/new\nline", "@/m.mat", "@/-dash.c.fa"},
     0,
     {{"@/new\nline.d1.bw", Kind::kFile}}},
    {"scanner, 250-byte outputs",
     "tallyscan",
     {"-o", "@/" + kLong, "@/m.mat", "@/c.fa"},
     0,
     {{"@/" + kLong + ".c2.bedgraph", Kind::kFile, "track"}}},
    {"scanner picture through a link",
     "tallyscan",
     {"--plot", "@/link.svg", "-r", "LEP1GSC081_RS208755:1-600", "@/m.mat", "@/c.fa"},
     0,
     {{"@/link.svg", Kind::kSymlink}, {"@/made.svg", Kind::kFile, "<svg"}}},
    {"scanner picture into a FIFO",
     "tallyscan",
     {"--plot", "@/fifo.svg", "-r", "LEP1GSC081_RS208755", "@/m.mat", "@/c.fa"},
     0,
     {{"@/fifo.svg", Kind::kFifo}},
     "",
     "",
     false,
     "fifo.svg"},
    {"scanner into a missing folder",
     "tallyscan",
     {"-o", "@/none/p", "@/m.mat", "@/c.fa"},
     0,
     {{"@/none/p.d0.bedgraph", Kind::kFile, "track"}}},
    {"scanner prefix that is a device",
     "tallyscan",
     {"-o", "@/null", "@/m.mat", "@/c.fa"},
     1,
     {{"@/null", Kind::kCharDevice}, {"@/null.d0.bedgraph", Kind::kAbsent}},
     "names a device"},
    {"scanner picture into a folder",
     "tallyscan",
     {"--plot", "@/folder/", "-r", "LEP1GSC081_RS208755", "@/m.mat", "@/c.fa"},
     1,
     {{"@/folder", Kind::kDirectory}},
     ".svg or .png"},
    {"scanner, genome from a device",
     "tallyscan",
     {"-o", "@/s", "@/m.mat", "@/null"},
     1,
     {{"@/s.d0.bedgraph", Kind::kAbsent}, {"@/null", Kind::kCharDevice}},
     "the file is empty"},
    {"scanner, full disk",
     "tallyscan",
     {"@/m.mat", "@/c.fa"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"scanner reads a pipe",
     "tallyscan",
     {"-o", "@/s", "@/m.mat", "-"},
     0,
     {{"@/s.d0.bedgraph", Kind::kFile, "LEP1GSC081_RS208755\t"}},
     "",
     "c.fa"},
    // The gene finder (with a model: the example genes are too few to train on): three files
    // named after one prefix, or GFF3 on standard output.
    {"finder, odd names in and out",
     "tallyfind",
     {"-m", "@/" + kBadMat, "-o", "@/" + kNotUtf8, "@/" + kBadC},
     0,
     {{"@/" + kNotUtf8 + ".gff3", Kind::kFile, "##gff-version 3"},
      {"@/" + kNotUtf8 + ".faa", Kind::kFile, ">gene1 "}}},
    {"finder into a missing folder",
     "tallyfind",
     {"-m", "@/m.mat", "-o", "@/none/f", "@/-dash.c.fa"},
     0,
     {{"@/none/f.fna", Kind::kFile, ">gene1 "}}},
    {"finder prefix that is a FIFO",
     "tallyfind",
     {"-m", "@/m.mat", "-o", "@/fifo", "@/c.fa"},
     1,
     {{"@/fifo", Kind::kFifo}, {"@/fifo.gff3", Kind::kAbsent}},
     "names a FIFO"},
    {"finder, genome from a device",
     "tallyfind",
     {"-m", "@/m.mat", "-o", "@/f", "@/null"},
     1,
     {{"@/f.gff3", Kind::kAbsent}, {"@/null", Kind::kCharDevice}},
     "the file is empty"},
    {"finder, GFF3 to a full disk",
     "tallyfind",
     {"-m", "@/m.mat", "@/c.fa"},
     1,
     {},
     "could not write standard output",
     "",
     true},
    {"finder reads a pipe",
     "tallyfind",
     {"-m", "@/m.mat", "-o", "@/f", "-"},
     0,
     {{"@/f.gff3", Kind::kFile, "##gff-version 3"}},
     "",
     "c.fa"},
};

TEST_F(Hostile, EveryProgramEveryPlace) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.program) + ": " + row.name);
    TempDir dir;
    prepare(dir.path());
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(expand(a, dir.path()));
    RunOptions options;
    options.cwd = dir.path();
    if (!row.in.empty())
      options.stdin_data = read_file(dir / row.in);
    else
      options.stdin_dev_null = true;
    if (row.full_stdout) options.stdout_path = "/dev/full";
    std::string drained;
    std::thread reader;
    if (!row.fifo_reader.empty()) {
      reader = std::thread([&] {
        std::ifstream fifo(dir / row.fifo_reader, std::ios::binary);
        drained.assign(std::istreambuf_iterator<char>(fifo), {});
      });
    }
    const RunResult r = test_support::run_program(kPrograms.at(row.program), args, options);
    if (reader.joinable()) {
      if (r.status != 0) {  // the program never opened the FIFO: let the reader go
        std::ofstream(dir / row.fifo_reader) << "";
      }
      reader.join();
      EXPECT_FALSE(drained.empty());
    }
    EXPECT_EQ(r.status, row.status) << r.err;
    if (!row.err.empty()) {
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    if (row.full_stdout) {
      // Said once, not once per layer that noticed.
      EXPECT_EQ(r.err.find("could not write standard output"),
                r.err.rfind("could not write standard output"));
    }
    for (const Expect& e : row.after) check_after(e, dir.path());
    check_no_leftovers(dir.path());
  }
}

}  // namespace
