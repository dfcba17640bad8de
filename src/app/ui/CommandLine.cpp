/*
 * Turns the command line into settings, then finds and prepares the root folder. The program
 * resolves the root first, asks FirstStart whether it is new, may fill it with CreateRootFromDemo,
 * and calls PrepareRoot last. That order matters, because PrepareRoot creates the default folder
 * and FirstStart would then find it there. Failures come back as text for the caller to print;
 * nothing here ends the program.
 */
#include "app/ui/CommandLine.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/DemoPredictions.h"

namespace hl {

// Stops at the first error. --help and --version do not end the parsing, so a wrong argument after
// them is still reported.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option. A missing or empty value sets the error and leaves the target alone.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        cl.error = a + " needs a value";
        return;
      }
      into = args[++i];
    };
    if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (a == "--root") {
      value(cl.root);
    } else if (a.rfind("--root=", 0) == 0) {
      cl.root = a.substr(7);
    } else if (a == "--create-root") {
      cl.create_root = true;
    } else if (a == "--screenshot") {
      value(cl.screenshot);
    } else if (a == "--connect") {
      std::string number;
      value(number);
      if (cl.error.empty()) {
        // The number must use up the whole text, so "12x" is refused, and so is one too large for
        // an int.
        const auto [end, ec] =
            std::from_chars(number.data(), number.data() + number.size(), cl.connect);
        if (ec != std::errc() || end != number.data() + number.size() || cl.connect < 1 ||
            cl.connect > 50)
          cl.error = "--connect needs a port number from 1 to 50";
      }
    } else if (a == "--run") {
      cl.run = true;
    } else if (a == "--web-port") {
      std::string number;
      value(number);
      if (cl.error.empty()) {
        int port = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), port);
        if (ec != std::errc() || end != number.data() + number.size() || port < 1 || port > 65535)
          cl.error = "--web-port needs a port number from 1 to 65535";
        else
          cl.web_port = port;
      }
    } else {
      cl.error = "unknown argument: " + a;
    }
    if (!cl.error.empty()) break;
  }
  // Checked after the loop, so --run may stand before --connect. A connect of 0 means that it was
  // not given.
  if (cl.error.empty() && cl.run && cl.connect == 0) cl.error = "--run needs --connect";
  return cl;
}

// Has to be kept in step with the options ParseCommandLine takes.
std::string Usage() {
  return "Usage: harbourline [--root DIR [--create-root]] [--connect N [--run]] [--web-port N] "
         "[--help] [--version]\n"
         "\n"
         "  --root DIR   the folder that holds Setup/, Data/, Prediction/ and Manuals/\n"
         "               (default: $HARBOURLINE_ROOT, else the desktop's data location); it must\n"
         "               exist, and is in use by one running program at a time\n"
         "  --create-root  create the root named by --root or $HARBOURLINE_ROOT when it is "
         "missing\n"
         "               (the desktop's data location is always created)\n"
         "  --help       show this text\n"
         "  --version    show the version\n"
         "  --screenshot FILE  save a picture of the window after the start, then exit\n"
         "  --connect N  once started, walk the communications wizard to the instrument on COM N\n"
         "               and connect to it\n"
         "  --run        with --connect, go on through \"Run\" to live mode once connected\n"
         "  --web-port N  serve the read-only status page and data API on port N for this run\n"
         "               (on the [Web] address, 127.0.0.1 unless set)\n";
}

std::string ResolveRoot(const CommandLine& cl, const char* env_root,
                        const std::string& data_location) {
  // --root comes before the environment, and that before the desktop's location; a variable set to
  // nothing counts as not set. PrepareRoot and FirstStart use the same test for a named root, so
  // change them together.
  if (!cl.root.empty()) return cl.root;
  if (env_root && *env_root) return env_root;
  return data_location;
}

std::optional<std::string> PrepareRoot(const CommandLine& cl, const char* env_root,
                                       const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Follows links, so a link to a folder is accepted as a root.
  const fs::file_status status = fs::status(root, ec);
  if (fs::is_directory(status)) return std::nullopt;
  if (fs::exists(status)) return "the root " + root + " is not a folder";
  // A named root that is missing is refused unless --create-root was given, as a mistyped path
  // would otherwise start an empty station. The default location is created without asking.
  const bool named = !cl.root.empty() || (env_root && *env_root);
  if (named && !cl.create_root) {
    const char* how = cl.root.empty() ? "$HARBOURLINE_ROOT" : "--root";
    return std::string("the root folder ") + root + " (" + how +
           ") does not exist; check the name, or add --create-root to create it";
  }
  // False without an error code means that the folder is there already, so only the code counts as
  // failure.
  if (!fs::create_directories(root, ec) && ec)
    return "cannot create the root folder " + root + ": " + ec.message();
  return std::nullopt;
}

bool FirstStart(const CommandLine& cl, const char* env_root, const std::string& root) {
  const bool named = !cl.root.empty() || (env_root && *env_root);
  std::error_code ec;
  // Looks at the link itself: one that leads nowhere still counts as present, and no first start
  // is offered.
  return !named && !std::filesystem::exists(std::filesystem::symlink_status(root, ec));
}

// The installed demo is preferred to the one in the sources. Only a folder with its INI file
// counts, and an empty result means that there is no demo to offer.
std::string FindDemoRoot(const std::string& executable_dir, const std::string& source_demo) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const fs::path& candidate :
       {fs::path(executable_dir) / ".." / "share" / "harbourline" / "demo",
        fs::path(source_demo)}) {
    if (!candidate.empty() && fs::is_regular_file(candidate / "Setup" / "HARBOURLINE.INI", ec))
      return fs::weakly_canonical(candidate, ec).string();
  }
  return {};
}

std::optional<std::string> CreateRootFromDemo(const std::string& demo, const std::string& root,
                                              const std::string& manual, int year) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Made beside the root and renamed into place, so that a copy cut short leaves no half root.
  const fs::path target(root);
  // For /srv/tide this is /srv/tide.new. Being in the same parent folder, it can be renamed into
  // place without a copy.
  const fs::path staging = target.parent_path() / (target.filename().string() + ".new");
  // Clears what an earlier attempt may have left.
  fs::remove_all(staging, ec);
  // Reuses ec for the removal. The callers build their text before the call, so it still holds the
  // message of the step that failed.
  const auto fail = [&](const std::string& what) -> std::optional<std::string> {
    fs::remove_all(staging, ec);
    return what;
  };
  if (fs::create_directories(staging, ec); ec)
    return fail("cannot create " + staging.string() + ": " + ec.message());
  fs::copy(demo, staging, fs::copy_options::recursive, ec);
  if (ec) return fail("cannot copy the demo from " + demo + ": " + ec.message());
  for (const char* folder : {"Data", "Manuals", "Prediction"})
    fs::create_directories(staging / folder, ec);
  const fs::path ini_path = staging / "Setup" / "HARBOURLINE.INI";
  std::ifstream in(ini_path, std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Each "@ROOT@" (6 characters) becomes the final root, not the staging folder, whose name is
  // gone after the rename.
  for (size_t at; (at = ini.find("@ROOT@")) != std::string::npos;) ini.replace(at, 6, root);
  std::ofstream out(ini_path, std::ios::binary | std::ios::trunc);
  out << ini;
  // Closed before the test, because an error in writing the last buffered bytes shows only then.
  out.close();
  if (!out) return fail("cannot write " + ini_path.string());
  // Installed programs have their manual fixed to the package's copy.
  if (!manual.empty() && fs::is_regular_file(manual, ec)) {
    // Reached only if the manual exists; a root is made without one too.
    fs::copy_file(manual, staging / "Manuals" / "Harbourline.pdf", ec);
    // The HTML copy and its pictures, in "html" beside the PDF where the build and the package
    // put them.
    const fs::path html = fs::path(manual).parent_path() / "html";
    if (fs::is_directory(html, ec))
      fs::copy(html, staging / "Manuals" / "html", fs::copy_options::recursive, ec);
  }
  // This year's prediction files, where the demo's are for another year; one that cannot be
  // made stays, and the program says at the start that it is not loaded.
  if (year > 0)
    for (const std::string& problem :
         MakeDemoPredictionsFor((staging / "Prediction").string(), year))
      std::fprintf(stderr, "harbourline: demo prediction file not made: %s\n", problem.c_str());
  fs::create_directories(target.parent_path(), ec);
  // Last of all, since the root must not appear before its contents are complete. If it fails, the
  // staging folder is removed as well.
  fs::rename(staging, target, ec);
  if (ec) return fail("cannot create the root folder " + root + ": " + ec.message());
  return std::nullopt;
}

}  // namespace hl
