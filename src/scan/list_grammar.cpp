#include "scan/list_grammar.h"

#include <charconv>

namespace dirweave {
namespace {

std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

bool IsHeader(std::string_view line) { return !line.empty() && line.back() == '\\'; }

RowKind KindOf(std::string_view line) {
  if (line.empty()) return RowKind::Blank;
  if (line[0] == kRuleByte) return RowKind::Rule;
  if (line[0] == kBlockEndByte) return RowKind::BlockEnd;
  if (Columns(line, 14, 5) == "<DIR>") return RowKind::Directory;
  return RowKind::File;
}

BlockRules::Step BlockRules::Next(std::string_view line) {
  switch (KindOf(line)) {
    case RowKind::Blank:
      return Step::PassOver;
    case RowKind::Rule:
      return named_file_ ? Step::Rule : Step::PassOver;
    case RowKind::BlockEnd:
      return Step::EndLine;
    case RowKind::Directory:
      return Step::DirRow;
    case RowKind::File:
      break;
  }
  named_file_ = !FileRowName(line).empty();
  return Step::FileRow;
}

std::string_view DirRowName(std::string_view line) { return TrimView(Columns(line, 1, 13)); }
std::string_view FileRowName(std::string_view line) { return TrimView(Columns(line, 1, 12)); }
std::string_view RowDescription(std::string_view line) { return TrimView(Columns(line, 30, line.size())); }

Text ListedDirectory(const Settings& s, std::string_view header) {
  if (!IsHeader(header)) return {};
  Text path = Left(header, Length(header) - 1);
  Text after_drive = TailAfterLast(path, ':');
  // Nothing after the drive ("C:\" or a lone "\"): the root of the users' area,
  // which FBB's all-files list opens with. It is never a YAPP directory, so it
  // opens no block; failing here would end every run on a real list.
  if (after_drive.empty()) return {};
  Text rest = Right(after_drive, Length(after_drive) - 1);
  if (Upper(Left(rest, Length(s.YappName))) != s.YappName) return {};
  Text name = TailAfterLast(rest, '\\');
  // The name becomes one path component of the page and capture names: it
  // must not reach into another directory.
  if (name.find('/') != Text::npos || name == "." || name == "..") return {};
  return name;
}

std::string ListedDir(const Settings& s, const Text& dir) {
  const Text& base = Value(s.ListDirBase);
  return dir == s.YappName ? base : base + "\\" + dir;
}

std::string LoggedName(const Settings& s, const Text& dir, std::string_view name) {
  const SiteSettings& c = s.SiteConfig;
  std::string out = c.USERS_PATH + s.YappName + "\\";
  if (dir != s.YappName) out += dir + "\\";
  return out.append(name);
}

std::string HeaderLine(const std::string& path) { return "C:\\" + path + "\\\r\n"; }
std::string RuleLine() { return std::string(78, kRuleByte) + "\r\n"; }
std::string BlockEndLine() { return std::string(78, kBlockEndByte) + "\r\n"; }

std::string DirRowLine(const std::string& name, const std::string& date, const std::string& label) {
  return Pad(name, 13) + "<DIR>  " + date + " " + label + "\r\n";
}

std::string FileRowLine(const std::string& name, std::uint64_t size, const std::string& date,
                        const std::string& label) {
  std::string row;
  AppendFileRow(&row, name, size, date, label);
  return row;
}

void AppendFileRow(std::string* out, std::string_view name, std::uint64_t size, std::string_view date,
                   std::string_view label) {
  char digits[24];
  std::string_view shown;
  std::string big;
  if (size <= 9999999) {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, size);
    shown = std::string_view(digits, static_cast<std::size_t>(end - digits));
  } else {
    big = SizeField(size);
    shown = big;
  }
  out->append(name);
  if (name.size() < 12) out->append(12 - name.size(), ' ');
  if (shown.size() < 7) out->append(7 - shown.size(), ' ');
  out->append(shown);
  out->push_back(' ');
  out->append(date);
  out->push_back(' ');
  out->append(label);
  out->append("\r\n");
}

std::string SizeField(std::uint64_t size) {
  if (size <= 9999999) return std::to_string(size);
  // The largest size there is, 2^64 - 1 bytes, is 16384P: every size fits.
  static const char kUnits[] = "KMGTP";
  std::uint64_t unit = 1024;
  for (int k = 0;; ++k, unit *= 1024) {
    std::uint64_t n = size / unit + (size % unit != 0);  // rounded up, never past the largest size
    if (n <= 999999 || k == 4) return std::to_string(n) + kUnits[k];
  }
}

bool IsUnlistable(std::string_view dos_name) {
  RowKind kind = KindOf(dos_name);
  return kind == RowKind::Rule || kind == RowKind::BlockEnd;
}

}  // namespace dirweave
