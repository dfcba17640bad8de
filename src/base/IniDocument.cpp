/*
 * Keeps an initialisation file as a list of lines, each holding its text beside the section, key
 * or value parsed from it. Load reads a file and passes it to Parse, which classifies the lines.
 * Lookups and edits by name go through Find and FindKey, which scan the list afresh, so there is
 * no index to update after an edit. Serialize joins the stored texts, which is why an edit must
 * set a line's text as well as its key and value. Save writes that result to a temporary file and
 * hands it to ReplaceDurably.
 */
#include "base/IniDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/DurableReplace.h"
#include "base/RegularFile.h"

namespace hl {
namespace {

// Stands for "absent" in Range::header and in FindKey's result; test for it before indexing
// lines_.
constexpr size_t npos = static_cast<size_t>(-1);
// Far more than any configuration holds; a larger file is no configuration file.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

// Strips blanks and tabs only; carriage returns and line feeds are left to Parse and WriteString.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds A to Z alone, whatever the locale: "Port" matches "PORT", but accented letters must match
// byte for byte.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Takes the error number as an argument because a close or unlink made before the call may
// overwrite errno.
std::string ErrorText(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

}  // namespace

std::optional<std::string> IniDocument::Load(const std::string& path) {
  lines_.clear();
  // Looked at before it is opened: a pipe in its place would block the start for ever.
  const int fd = OpenRegularFile(path);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == EINVAL) return path + ": not a file";
    return ErrorText(path, errno);
  }
  // Checks the open descriptor, so the answer holds for the file being read even if the path has
  // come to name another.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return ErrorText(path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return path + ": not a file";
  }
  // Parse runs only once the whole file is read, so a return from inside the loop leaves the
  // document empty.
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return ErrorText(path, err);
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxFileBytes) {
      ::close(fd);
      return path + ": larger than a configuration file can be";
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  Parse(text);
  // Text files hold no NUL bytes; blocks of them are what a crash or a failing disk leaves.
  if (text.find('\0') != std::string::npos) return path + ": damaged (it holds NUL bytes)";
  return std::nullopt;
}

// Stores one entry per line, blank and unrecognised ones included, so that index + 1 is the line
// number LineNumber reports.
void IniDocument::Parse(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts, while a line feed at the very end starts no
    // extra line.
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.text = std::string(raw);
    const std::string_view t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      const size_t close = t.find(']');
      if (close != std::string_view::npos) {
        // "[ Port ] x" gives the name "Port"; the rest stays in the text only. A header without
        // "]" stays kOther, even if it holds a "=".
        line.kind = Line::kSection;
        line.section = std::string(Trim(t.substr(1, close - 1)));
      }
    } else if (!t.empty() && t.front() != ';') {
      // The first "=" splits the line: "a = b=c" gives key "a" and value "b=c". A line that begins
      // with "=" has no name and stays kOther.
      const size_t eq = t.find('=');
      if (eq != std::string_view::npos && eq > 0) {
        line.kind = Line::kKey;
        line.key = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
      }
    }
    lines_.push_back(std::move(line));
  }
}

// Line ends become uniform: a file with bare line feeds, or none after its last line, is written
// with CR LF throughout.
std::string IniDocument::Serialize() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.text;
    out += "\r\n";
  }
  return out;
}

std::optional<std::string> IniDocument::Save(const std::string& path) const {
  // A symbolic link stays a link: its target is the file replaced, in the target's folder.
  std::filesystem::path target = path;
  // The limit ends a circle of links. A relative link counts from its own folder: "/etc/a.ini"
  // pointing to "conf/b.ini" leads to "/etc/conf/b.ini".
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) break;
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) return ErrorText(target.string(), ec.value());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  struct stat st {};
  // A target that does not exist yet passes, since stat fails; an existing pipe, device or folder
  // is refused before anything is written.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path + ": not a file";
  const std::string temp = target.string() + ".tmp";
  const std::string text = Serialize();
  ::unlink(temp.c_str());
  // O_EXCL makes the open fail rather than reuse anything that stands under the temporary's name
  // after the unlink.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorText(temp, errno);
  size_t done = 0;
  // A write may take only part of the bytes, so the loop goes on from where the last one stopped.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return ErrorText(temp, err);
    }
    done += static_cast<size_t>(n);
  }
  // Close can report a write error that came late; the temporary is then dropped and the target
  // stays untouched.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return ErrorText(temp, err);
  }
  return ReplaceDurably(temp, target.string());
}

std::optional<int> IniDocument::LineNumber(std::string_view section, std::string_view key) const {
  const size_t i = FindKey(Find(section), key);
  if (i == npos) return std::nullopt;
  return static_cast<int>(i) + 1;
}

// The range ends at the next header of whatever name, so a repeated section is not merged: in
// "[A]", "x=1", "[B]", "[A]", "y=2", looking up A gives {0, 2} and y is not found.
IniDocument::Range IniDocument::Find(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection || !SameName(lines_[i].section, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Line::kSection) ++end;
    return {i, end};
  }
  return {npos, npos};
}

// Accepts the range of an absent section, so callers can pass Find's result straight in.
size_t IniDocument::FindKey(const Range& r, std::string_view key) const {
  if (r.header == npos) return npos;
  for (size_t i = r.header + 1; i < r.end; ++i)
    if (lines_[i].kind == Line::kKey && SameName(lines_[i].key, key)) return i;
  return npos;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  const size_t i = FindKey(Find(section), key);
  if (i == npos) return std::nullopt;
  return lines_[i].value;
}

// The fallback serves an absent key only; "key=" with nothing after it gives an empty string.
std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  auto v = Get(section, key);
  return v ? *v : std::string(fallback);
}

int IniDocument::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const auto v = Get(section, key);
  if (!v) return fallback;
  std::string_view t = Trim(*v);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  // More than two characters are required, so "0x" alone is read as decimal and fails at the "x";
  // "$" alone leaves no digits. Both give the fallback.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  } else if (!t.empty() && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty()) return fallback;
  long long n = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return fallback;
    }
    n = n * base + d;
    // Tested after each digit, so n stays small enough that the next multiplication cannot
    // overflow, however long the text.
    if (n > 0xFFFFFFFFLL) return fallback;
  }
  // Unsigned hexadecimal is taken as a 32-bit pattern: "$FFFFFFFF" gives -1, while decimal
  // "4294967295" fails the range test below and gives the fallback. With a sign, "-0x10" gives
  // -16.
  if (base == 16 && !negative) return static_cast<int>(static_cast<unsigned>(n));
  if (negative) n = -n;
  if (n < -2147483648LL || n > 2147483647LL) return fallback;
  return static_cast<int>(n);
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  // Line breaks cannot be stored in a value: they would start new lines of the file.
  std::string clean(Trim(value));
  for (char& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  Range r = Find(section);
  if (r.header == npos) {
    // A blank line sets the new section apart, unless the document is empty or already ends with
    // one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line header;
    header.kind = Line::kSection;
    header.section = std::string(Trim(section));
    header.text = "[" + header.section + "]";
    lines_.push_back(std::move(header));
    r = {lines_.size() - 1, lines_.size()};
  }
  Line line;
  line.kind = Line::kKey;
  line.key = std::string(Trim(key));
  line.value = clean;
  line.text = line.key + "=" + clean;
  const size_t i = FindKey(r, key);
  if (i != npos) {
    line.key = lines_[i].key;  // keep the spelling already in the file
    line.text = line.key + "=" + clean;
    lines_[i] = std::move(line);
    return;
  }
  // After the section's last non-blank line, so blank separator lines stay between sections.
  size_t at = r.end;
  while (at > r.header + 1 && Trim(lines_[at - 1].text).empty()) --at;
  // With the header at 0, "a=1" at 1, a blank at 2 and the next header at 3, the position moves
  // from 3 to 2 and the new key lands above the blank.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool IniDocument::HoldsSettings() const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [](const Line& l) { return l.kind != Line::kOther; });
}

bool IniDocument::SectionExists(std::string_view section) const {
  return Find(section).header != npos;
}

void IniDocument::EraseSection(std::string_view section) {
  // Removes every section of that name, with the comments and blanks inside it. Each erase shifts
  // the lines after it, so the range is searched for again each time.
  for (Range r = Find(section); r.header != npos; r = Find(section))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r.header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(r.end));
}

// Removes the first match only; a later duplicate in the same section then supplies the value.
void IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const size_t i = FindKey(Find(section), key);
  if (i != npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Lists names in file order; a repeated section appears once for each header.
std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_)
    if (l.kind == Line::kSection) out.push_back(l.section);
  return out;
}

// Covers the first section of that name, as Get does, but lists duplicate keys as often as they
// occur.
std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> out;
  const Range r = Find(section);
  if (r.header == npos) return out;
  for (size_t i = r.header + 1; i < r.end; ++i)
    if (lines_[i].kind == Line::kKey) out.push_back(lines_[i].key);
  return out;
}

}  // namespace hl
