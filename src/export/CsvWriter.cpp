/*
 * Writes channels as CSV and checks the file afterwards, in two matching pairs. The streaming
 * WriteCsv takes rows in chunks and records a byte count and digest, which its VerifyCsv compares
 * with the file; the set-based WriteCsv has all samples in memory, and its VerifyCsv builds every
 * line again and compares the text. Both writers share the header block, the column header and the
 * number and time formatting, collect rows in a buffer, and write to a ".part" file that replaces
 * the target only after it is closed without error.
 */
#include "export/CsvWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/DateTime.h"
#include "base/DurableReplace.h"
#include "base/LineReader.h"
#include "base/NumberFormat.h"
#include "export/CfConventions.h"
#include "export/SampleStream.h"

namespace hl {
namespace {

// Rows collect up to about this many bytes before a write, which keeps system calls few.
constexpr size_t kFlushAt = 1 << 20;
// Also the chunk size asked of the source, so it sets how soon a cancel takes effect.
constexpr size_t kRowsPerProgress = 65536;

// Quotes only where a comma, quote or line break requires it, and doubles inner quotes: a"b
// becomes "a""b".
void AppendQuoted(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Tries three ways in turn: the channel's fixed decimals, then up to three decimals, then the
// general conversion. The first two are used only when dividing the integer back gives the same
// double, so no precision is lost for the sake of a tidy text. NaN leaves the cell empty.
void AppendNumber(std::string& out, double value, int decimals = -1) {
  if (std::isnan(value)) return;
  char buf[32];
  // With the channel's decimals where the value is exactly such a decimal.
  if (decimals >= 0 && decimals <= 7 && std::fabs(value) < 1e11) {
    // With the limits above, the scaled value stays below 1e11 * 1e7 = 1e18, which fits in int64_t
    // and in buf.
    const int64_t scale = kPowersOfTen[decimals];
    const int64_t n = static_cast<int64_t>(std::nearbyint(value * static_cast<double>(scale)));
    // For 2 decimals, 1.5 gives n = 150, and 150 / 100 equals 1.5, so "1.50" is written. 1.234
    // gives n = 123, and 1.23 is not the value, so the next method writes "1.234".
    if (static_cast<double>(n) / static_cast<double>(scale) == value) {
      uint64_t magnitude = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
      char* end = buf + sizeof buf;
      char* p = end;
      // Digits are produced from the last to the first, so the text is built backwards from the
      // end of buf. The loop runs exactly decimals times, which keeps leading zeros: n = 5 with 2
      // decimals gives "0.05".
      for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      }
      if (decimals > 0) *--p = '.';
      // A do loop, so that a zero whole part still writes its "0".
      do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (n < 0) *--p = '-';
      out.append(p, end);
      return;
    }
  }
  // Logged values have at most three decimals. A value that is exactly n / 1000 is written as
  // that decimal with its trailing zeros dropped, which is the shortest text that reads back as
  // it, at a fraction of the general conversion's cost.
  if (std::fabs(value) < 1e12) {
    const double scaled = std::nearbyint(value * 1000);
    const int64_t n = static_cast<int64_t>(scaled);
    if (static_cast<double>(n) / 1000 == value) {
      uint64_t magnitude = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
      char* end = buf + sizeof buf;
      char* p = end;
      int fraction = 3;
      // 12.34 gives n = 12340; one zero is dropped, leaving 1234 with 2 decimals. 100 gives n =
      // 100000, loses three zeros and is written without a point.
      while (fraction > 0 && magnitude % 10 == 0 && magnitude != 0) {
        magnitude /= 10;
        --fraction;
      }
      // Zero has no digit to stop at, so the loop above skips it; this makes it "0" and not
      // "0.000".
      if (magnitude == 0) fraction = 0;
      for (int i = 0; i < fraction; ++i) {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      }
      if (fraction > 0) *--p = '.';
      do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (n < 0) *--p = '-';
      out.append(p, end);
      return;
    }
  }
  // Shortest text that reads back as the same double; it also handles the infinities, which fail
  // the range tests above.
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// "YYYY-MM-DDThh:mm:ssZ", the date part formatted once a day.
class IsoTimes {
 public:
  void Append(std::string& out, int64_t t) {
    // Rounds down for times before 1970 too. Plain division would round -1 to day 0 and leave
    // negative seconds; here -1 gives day -1 and second 86399, that is 23:59:59.
    const int64_t day = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    if (day != day_) {
      day_ = day;
      // The first 11 characters are the date with its "T"; the time of day is added for each row.
      date_ = FormatIsoUtc(FromUnixSeconds(static_cast<double>(day * 86400))).substr(0, 11);
    }
    const int64_t s = t - day * 86400;
    char hms[9] = {
        static_cast<char>('0' + s / 36000),      static_cast<char>('0' + s / 3600 % 10), ':',
        static_cast<char>('0' + s % 3600 / 600), static_cast<char>('0' + s % 600 / 60),  ':',
        static_cast<char>('0' + s % 60 / 10),    static_cast<char>('0' + s % 10),        'Z'};
    out += date_;
    out.append(hms, sizeof hms);
  }

 private:
  // A day no real time falls on, so the first call always formats the date.
  int64_t day_ = INT64_MIN;
  std::string date_;
};

// Builds the rows in order, a row at a time.
class RowMaker {
 public:
  explicit RowMaker(const ExportSet& set) : set_(set), at_(set.channels.size(), 0) {}
  void Append(std::string& out, size_t row) {
    const int64_t t = set_.times[row];
    times_.Append(out, t);
    for (size_t k = 0; k < set_.channels.size(); ++k) {
      const ExportChannel& c = set_.channels[k];
      size_t& at = at_[k];
      // A channel without a sample at this time still writes its commas, so later columns stay in
      // place.
      const bool has = at < c.samples.size() && c.samples[at].time == t;
      out += ',';
      if (has) AppendNumber(out, c.samples[at].value, c.decimals);
      out += ',';
      if (has) AppendNumber(out, c.samples[at].spread, c.spread_decimals);
      // One cell per flag series, while the header has one per flag name; the two counts must
      // agree.
      for (size_t f = 0; f < c.flags.size(); ++f) {
        out += ',';
        if (has) out += std::to_string(c.flags[f][at]);
      }
      // Moves on only after a match, so a sample later than this row waits for its own.
      if (has) ++at;
    }
    out += '\n';
  }

 private:
  const ExportSet& set_;
  std::vector<size_t> at_;
  IsoTimes times_;
};

std::string HeaderLine(const std::vector<ExportChannel>& channels) {
  std::string line;
  bool first = true;
  for (const std::string& field : CsvHeader(channels)) {
    if (!first) line += ',';
    first = false;
    AppendQuoted(line, field);
  }
  return line + '\n';
}

// A row of a chunk, as RowMaker makes it from a set.
void AppendChunkRow(std::string& out, IsoTimes& times, const SampleChunk& chunk, size_t i,
                    const std::vector<ExportChannel>& channels, int64_t& samples) {
  times.Append(out, chunk.times[i]);
  for (size_t k = 0; k < channels.size(); ++k) {
    // Chunk columns are already aligned with the rows, so row i indexes them directly and no read
    // position is needed.
    const SampleChunk::Column& col = chunk.columns[k];
    const bool has = col.present[i] != 0;
    // Counts filled cells, not rows: a row where two channels have values adds 2.
    samples += has;
    out += ',';
    if (has) AppendNumber(out, col.values[i], channels[k].decimals);
    out += ',';
    if (has) AppendNumber(out, col.spreads[i], channels[k].spread_decimals);
    for (size_t f = 0; f < channels[k].flag_names.size(); ++f) {
      out += ',';
      if (has) out += std::to_string(col.flags[f][i]);
    }
  }
  out += '\n';
}

// FNV-1a over the bytes of the file.
void AddToDigest(uint64_t& digest, std::string_view bytes) {
  // The running digest is passed in and out, so the result depends only on the bytes and not on
  // how they are split into blocks. The unsigned cast keeps bytes above 127 from being
  // sign-extended.
  for (const char c : bytes) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ULL;
  }
}
// Writer and verifier must both start here, or equal files would give different digests.
constexpr uint64_t kDigestStart = 14695981039346656037ULL;

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the buffer, so the loop goes on from where it stopped, and an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteCsv(SampleSource& source, const std::vector<ExportChannel>& channels,
              const StationInfo& station, const std::string& path, const ExportProgress& progress,
              std::string& error, const CsvOptions& options, CsvWritten* written) {
  // The rows go to a neighbouring name first, so a failed or cancelled export leaves an existing
  // file at path as it was.
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create " + part + ": " + std::strerror(errno);
    return false;
  }
  // Only for use while fd is open: it closes the descriptor and removes the partial file. After
  // the close further down, errors are handled without it.
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(part.c_str());
    error = why;
    return false;
  };
  CsvWritten w;
  w.digest = kDigestStart;
  std::string out = CsvHeaderBlock(station, channels, options) + HeaderLine(channels);
  // A flush comes after the row that crosses the limit; the spare room takes that row without
  // growing the buffer.
  out.reserve(kFlushAt + 4096);
  // The digest and byte count cover the header as well, since it is the first content of the
  // buffer.
  const auto flush = [&] {
    AddToDigest(w.digest, out);
    w.bytes += out.size();
    const bool ok = WriteAll(fd, out);
    out.clear();
    return ok;
  };
  IsoTimes times;
  SampleChunk chunk;
  while (source.Next(kRowsPerProgress, chunk)) {
    for (size_t i = 0; i < chunk.times.size(); ++i) {
      AppendChunkRow(out, times, chunk, i, channels, w.samples);
      if (out.size() >= kFlushAt && !flush())
        return fail("cannot write " + part + ": " + std::strerror(errno));
    }
    w.rows += static_cast<int64_t>(chunk.times.size());
    if (progress && !progress(source.Progress())) return fail("cancelled");
  }
  // Next returns false both at the end and on an error, so this has to be asked before the file is
  // accepted as complete.
  if (source.Failed()) return fail("reading failed");
  // Writes the remaining rows, or just the header when the source had none.
  if (!flush()) return fail("cannot write " + part + ": " + std::strerror(errno));
  // The last point at which a cancel still leaves the target untouched.
  if (progress && !progress(1.0)) return fail("cancelled");
  if (::close(fd) != 0) {
    ::unlink(part.c_str());
    error = "cannot write " + part + ": " + std::strerror(errno);
    return false;
  }
  if (auto failure = ReplaceDurably(part, path)) {
    error = *failure;
    return false;
  }
  // Filled in only on success, so a caller never gets counts for a file that was not put in place.
  if (written) *written = w;
  return true;
}

// Reads the file back in blocks and needs neither the source nor the options, only what the
// streaming WriteCsv recorded.
bool VerifyCsv(const std::string& path, const CsvWritten& written, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path;
    return false;
  }
  std::string block(1 << 20, '\0');
  uint64_t digest = kDigestStart, bytes = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      error = "cannot read " + path;
      return false;
    }
    if (n == 0) break;
    AddToDigest(digest, std::string_view(block.data(), static_cast<size_t>(n)));
    bytes += static_cast<uint64_t>(n);
  }
  ::close(fd);
  // Compared before the digest because a wrong length gives the more telling message.
  if (bytes != written.bytes) {
    error = path + " holds " + std::to_string(bytes) + " bytes, not the " +
            std::to_string(written.bytes) + " written";
    return false;
  }
  if (digest != written.digest) {
    error = path + ": its bytes differ from what was written";
    return false;
  }
  return true;
}

std::string CsvHeaderBlock(const ExportSet& set, const CsvOptions& options) {
  return CsvHeaderBlock(set.station, set.channels, options);
}

std::string CsvHeaderBlock(const StationInfo& st, const std::vector<ExportChannel>& channels,
                           const CsvOptions& options) {
  const ArchiveMetadata& m = options.archive;
  std::string out;
  // Empty values leave no line, and line breaks inside a value become spaces, so each entry is
  // exactly one "# key: value" line. VerifyCsv compares the block line by line and relies on this.
  auto line = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    out += "# ";
    out += key;
    out += ": ";
    for (const char c : value) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
  };
  line("station", st.name);
  line("platform_id", m.platform_id.empty() ? st.station_id : m.platform_id);
  line("ssc_id", m.ssc_id);
  line("gloss_id", m.gloss_id);
  line("wigos_id", m.wigos_id);
  line("serial_number", st.serial_number);
  if (st.latitude && st.longitude)
    line("position", FormatReal(*st.latitude) + " N " + FormatReal(*st.longitude) + " E");
  line("datum", m.datum);
  if (m.datum_altitude) line("datum_altitude_m", FormatReal(*m.datum_altitude));
  line("tidal_datums", TidalDatumsText(m));
  std::string units;
  for (const ExportChannel& c : channels) {
    // Units without a known spelling are given as logged; channels with no units at all are left
    // out of the list.
    const std::string u = UdunitsSpelling(c.units);
    if (u.empty() && c.units.empty()) continue;
    if (!units.empty()) units += "; ";
    units += c.name + "=" + (u.empty() ? c.units : u);
  }
  line("units", units);
  line("times", "ISO 8601 UTC");
  line("program", options.program);
  return out;
}

std::vector<std::string> CsvHeader(const ExportSet& set) {
  return CsvHeader(set.channels);
}

// The column order must match the rows built by RowMaker and AppendChunkRow. A channel "Tide" in
// "M" with a flag "spike" gives "Tide (M)", "Tide (M) SD" and "Tide QC spike".
std::vector<std::string> CsvHeader(const std::vector<ExportChannel>& channels) {
  std::vector<std::string> header{"time"};
  for (const ExportChannel& c : channels) {
    const std::string name = c.units.empty() ? c.name : c.name + " (" + c.units + ")";
    header.push_back(name);
    header.push_back(name + " SD");
    for (const std::string& f : c.flag_names) header.push_back(c.name + " QC " + f);
  }
  return header;
}

bool WriteCsv(const ExportSet& set, const std::string& path, const ExportProgress& progress,
              std::string& error, const CsvOptions& options) {
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create " + part + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(part.c_str());
    error = why;
    return false;
  };
  std::string out = CsvHeaderBlock(set, options) + HeaderLine(set.channels);
  out.reserve(kFlushAt + 4096);
  RowMaker rows(set);
  const size_t total = set.times.size();
  // An empty set skips the loop, so the division by total is never reached with 0, and the file
  // holds the headers alone.
  for (size_t r = 0; r < total; ++r) {
    rows.Append(out, r);
    if (out.size() >= kFlushAt) {
      if (!WriteAll(fd, out)) return fail("cannot write " + part + ": " + std::strerror(errno));
      out.clear();
    }
    if ((r + 1) % kRowsPerProgress == 0 && progress &&
        !progress(static_cast<double>(r + 1) / static_cast<double>(total)))
      return fail("cancelled");
  }
  if (!WriteAll(fd, out)) return fail("cannot write " + part + ": " + std::strerror(errno));
  if (progress && !progress(1.0)) return fail("cancelled");
  if (::close(fd) != 0) {
    ::unlink(part.c_str());
    error = "cannot write " + part + ": " + std::strerror(errno);
    return false;
  }
  if (auto failure = ReplaceDurably(part, path)) {
    error = *failure;
    return false;
  }
  return true;
}

// The options must be the ones used for writing, since the header block is built from them again.
bool VerifyCsv(const ExportSet& set, const std::string& path, std::string& error,
               const CsvOptions& options) {
  LineReader file(path, 1 << 20);
  if (!file.IsOpen()) {
    error = "cannot open " + path;
    return false;
  }
  std::string line, expected;
  bool too_long = false;
  // The header block, line by line.
  const std::string block = CsvHeaderBlock(set, options);
  for (size_t at = 0; at < block.size();) {
    const size_t end = block.find('\n', at);
    const LineReader::Status status = file.Next(line, too_long);
    if (status != LineReader::Status::kLine || too_long ||
        line != std::string_view(block).substr(at, end - at)) {
      error = path + ": the header block differs from what was written";
      return false;
    }
    at = end + 1;
  }
  expected = HeaderLine(set.channels);
  RowMaker rows(set);
  for (size_t r = 0;; ++r) {
    const LineReader::Status status = file.Next(line, too_long);
    if (status == LineReader::Status::kError) {
      error = "cannot read " + path;
      return false;
    }
    if (status == LineReader::Status::kEnd) {
      if (r == set.times.size() + 1) return true;
      error = path + " ends after " + std::to_string(r) + " lines, not " +
              std::to_string(set.times.size() + 1);
      return false;
    }
    if (r > 0) {
      expected.clear();
      // Checked before the row is built, because Append would otherwise read past the end of
      // set.times.
      if (r > set.times.size()) {
        error = path + " has more lines than rows were written";
        return false;
      }
      rows.Append(expected, r - 1);
    }
    if (too_long || line + '\n' != expected) {
      error = path + ": line " + std::to_string(r + 1) + " differs from what was written";
      return false;
    }
  }
}

}  // namespace hl
