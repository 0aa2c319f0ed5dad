// What is installed: the man pages render cleanly, and the Debian package
// built from this build tree holds what it should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorvane_version.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;

// Runs groff, CPack and the dpkg tools through a shell and checks the text they print. Have is
// asked first for groff or the dpkg tools, so a machine without them skips a test instead of
// failing it. Both tests start from the directory test::BinDir() names, which must already be
// built; the package checks all read the one .deb made in a temporary directory.
bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ManPages, RenderWithoutAWarning) {
  if (!Have("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* page :
       {"quorvane.1", "quorvane-config.1", "quorvane-area.1", "quorvane-stats.1"}) {
    const fs::path path = fs::path(test::BinDir()) / "generated" / "man" / page;
    ASSERT_TRUE(fs::exists(path)) << path;
    // -ww turns on every warning, -z drops the formatted page and 2>&1 brings the warnings into
    // the captured text, so an empty string means groff had nothing to report.
    EXPECT_EQ(test::Output("groff -man -ww -z '" + path.string() + "' 2>&1"), "") << page;
    // -P-cbou tells the terminal driver to write no escape sequences or overstrikes; with them a
    // bold heading such as EXIT STATUS would not be found as plain text.
    const std::string text = test::Output("groff -man -Tutf8 -P-cbou '" + path.string() + "' 2>/dev/null");
    for (const char* section : {"SYNOPSIS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"}) {
      EXPECT_NE(text.find(section), std::string::npos) << page << ": " << section;
    }
    EXPECT_NE(text.find(QV_VERSION), std::string::npos) << page;
  }
}

// The package made by CPack from the already built tree (as
// scripts/package.sh does from a release build).
TEST(DebianPackage, ControlFieldsAndFiles) {
  if (!Have("dpkg-deb") || !Have("dpkg-shlibdeps")) {
    GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed";
  }
  test::TempDir dir;
  const std::string build = test::BinDir();
  ASSERT_EQ(std::system(("'" + std::string(QV_CPACK) + "' -G DEB -B '" + dir.path().string() +
                         "' --config '" + build + "/CPackConfig.cmake' >cpack.txt 2>&1")
                            .c_str()),
            0)
      << dir.Read("cpack.txt");
  fs::path deb;
  // The iterator does not descend, so only a package at the top level counts; with none, deb stays
  // empty and the assertion below ends the test.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty());
  const std::string arch = test::Output("dpkg --print-architecture | tr -d '\\n'");
  EXPECT_EQ(deb.filename().string(), std::string("quorvane_") + QV_VERSION + "_" + arch + ".deb");

  const auto field = [&](const std::string& name) {
    return test::Output("dpkg-deb -f '" + deb.string() + "' " + name + " | tr -d '\\n'");
  };
  EXPECT_EQ(field("Package"), "quorvane");
  EXPECT_EQ(field("Version"), QV_VERSION);
  EXPECT_EQ(field("Architecture"), arch);
  const std::string depends = field("Depends");
  // Looked for as parts of the field, since an entry may carry a version bound after the name, as
  // in "libc6 (>= 2.34)".
  for (const char* library : {"libc6", "libstdc++6", "libncursesw6", "libsqlite3-0"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << depends;
  }
  EXPECT_NE(field("Description").find("FidoNet"), std::string::npos);

  const std::string files = test::Output("dpkg-deb -c '" + deb.string() + "'");
  for (const char* file :
       {"./usr/bin/quorvane", "./usr/bin/quorvane-config", "./usr/bin/quorvane-area",
        "./usr/bin/quorvane-stats", "./usr/share/man/man1/quorvane.1.gz",
        "./usr/share/man/man1/quorvane-config.1.gz", "./usr/share/man/man1/quorvane-area.1.gz",
        "./usr/share/man/man1/quorvane-stats.1.gz", "./usr/share/doc/quorvane/copyright",
        "./usr/share/doc/quorvane/README.md", "./usr/share/doc/quorvane/examples/quorvane.service",
        "./usr/share/doc/quorvane/examples/quorvane.timer",
        "./usr/share/doc/quorvane/examples/quorvane.crontab",
        "./usr/share/doc/quorvane/examples/quorvane.logrotate",
        "./usr/share/doc/quorvane/examples/c/quorvane/quorvane.cfg"}) {
    // A path ends its line in the listing, so the newline makes the match exact: without it
    // "./usr/bin/quorvane" would also be found in "./usr/bin/quorvane-config".
    EXPECT_NE(files.find(std::string(file) + "\n"), std::string::npos) << file;
  }
  // tar -xO writes the member to standard output, so nothing is unpacked on disk.
  const std::string copyright = test::Output("dpkg-deb --fsys-tarfile '" + deb.string() +
                                             "' | tar -xO ./usr/share/doc/quorvane/copyright");
  EXPECT_NE(copyright.find("Copyright: 2026 The Quorvane authors"), std::string::npos);
  EXPECT_NE(copyright.find("License: Expat"), std::string::npos);
}

}  // namespace
}  // namespace qv::quorvane
