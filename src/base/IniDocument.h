#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

// An initialisation file of named sections with "key=value" lines, with the usual semantics:
// section and key names compare without regard to case, the first of duplicate keys wins,
// blanks around names and values are dropped, and a value keeps any "=" and inner blanks.
// Writing a key replaces its value where it stands, or adds it at the end of its section (or
// adds the section at the end of the file); lines the program does not know, comments and the
// order of everything are kept. Reading is lenient: damaged or binary content yields what can
// be read, and whatever cannot gives the caller's default.
class IniDocument {
 public:
  // A missing file reads as an empty document and is no error. On a file that cannot be read (no
  // permission, not a regular file, a read error, too large) the document is left empty and the
  // reason is returned. A damaged file (NUL bytes in it) is read as far as it can be, and the
  // reason is returned too: it must not be saved over.
  std::optional<std::string> Load(const std::string& path);
  void Parse(std::string_view text);
  std::string Serialize() const;  // lines end with CR LF
  // Writes a temporary file beside the target and renames it over the target, so a crash
  // leaves either the old or the new file, never half of one. Returns the reason on failure.
  std::optional<std::string> Save(const std::string& path) const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Decimal, or hexadecimal with "0x" or "$"; text that is no whole number gives the fallback.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

  // The 1-based line of the file that holds the key, as parsed; nullopt when the key is absent.
  // Only meaningful before the document is edited.
  std::optional<int> LineNumber(std::string_view section, std::string_view key) const;

  bool SectionExists(std::string_view section) const;
  // False when the document holds no section and no key: nothing of a file that failed to load
  // could be read.
  bool HoldsSettings() const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Line {
    std::string text;     // the line as it stands in the file
    std::string section;  // for section headers: the name
    std::string key;      // for key lines: the name
    std::string value;    // for key lines: the value
    enum Kind { kOther, kSection, kKey } kind = kOther;
  };
  // Range of lines [header, end) of the first section with that name; header is npos if absent.
  struct Range {
    size_t header;
    size_t end;
  };
  Range Find(std::string_view section) const;
  size_t FindKey(const Range& r, std::string_view key) const;  // npos when absent

  std::vector<Line> lines_;
};

}  // namespace hl
