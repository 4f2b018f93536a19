#include "platform/commands.h"

#include <cerrno>

#include "text/errors.h"
#include "text/text.h"

namespace dirweave {
namespace {

// Pads but never cuts: a string already at or over the width comes back as it is.
std::string PadRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string PadLeft(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace

// A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
// before k = 1 (six left) and k = 4 (three left), giving "1,234,567". Testing k first keeps "123"
// from starting with a comma.
std::string DirSize(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

namespace {

// Overwrites two characters in place and adds no terminator, so the text at this position must
// already be there.
void PutTwo(char* at, int n) {
  at[0] = static_cast<char>('0' + n / 10 % 10);
  at[1] = static_cast<char>('0' + n % 10);
}

// "MM-DD-YY  hh:mmx" of a modification time, in local time. Entries of one
// directory often share their second, so the last one is kept.
class DateAndTime {
 public:
  explicit DateAndTime(const DosFs& fs) : fs_(fs) {}
  // The reference is to last_text_, which the next call with another time overwrites; use or copy
  // it before then.
  const std::string& Of(std::int64_t mtime) {
    if (mtime == last_mtime_) return last_text_;
    Calendar t = fs_.LocalTimeOf(mtime);
    // Hours 0 and 12 both show as 12, and 13 as 1; the closing 'a' or 'p' tells them apart.
    int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    std::string out = "MM-DD-YY  hh:mmx";
    PutTwo(&out[0], t.month);
    PutTwo(&out[3], t.day);
    PutTwo(&out[6], t.year % 100);
    PutTwo(&out[10], hour12);
    // A one-digit hour has a blank for its zero: 15:07 on 5 March 1997 reads "03-05-97   3:07p".
    if (hour12 < 10) out[10] = ' ';
    PutTwo(&out[13], t.minute);
    out[15] = t.hour < 12 ? 'a' : 'p';
    last_mtime_ = mtime;
    last_text_ = out;
    return last_text_;
  }

 private:
  const DosFs& fs_;
  std::int64_t last_mtime_ = -1;
  std::string last_text_;
};

// The bytes of an entry line of a size below 100 GB, CR LF included: name,
// size and date fields and their blanks (ReadDirLine reads this layout).
constexpr std::size_t kEntryLineBytes = 45;

void AppendEntryLine(std::string& out, const std::string& dos_name, const HostStat& st, DateAndTime& dates) {
  std::string_view base = dos_name, ext;
  if (dos_name != "." && dos_name != "..") SplitName(dos_name, &base, &ext);
  out.append(base);
  out.append(8 - std::min<std::size_t>(8, base.size()), ' ');
  out += ' ';
  out.append(ext);
  out.append(3 - std::min<std::size_t>(3, ext.size()), ' ');
  if (st.is_dir) {
    out += " <DIR>        ";  // ReadDirLine reads the layout written here
  } else {
    std::string size = DirSize(st.size);
    out.append(size.size() < 14 ? 14 - size.size() : 0, ' ');
    out += size;
  }
  out += ' ';
  out += dates.Of(st.mtime());
  out += "\r\n";
}

std::string Head(char drive, const std::string& dir_name) {
  return std::string("\r\n Volume in drive ") + drive + " has no label\r\n Directory of " +
         dir_name + "\r\n\r\n";
}

std::string Tail(std::uint64_t files, std::uint64_t bytes) {
  return PadLeft(std::to_string(files), 9) + " file(s)" + PadLeft(DirSize(bytes), 15) +
         " bytes\r\n";
}

char DriveOf(const DosFs& fs, const std::string& name) {
  char drive = DrivePrefix(name);
  return drive ? drive : fs.current_drive();
}

// The usual head, then the "no file" line in place of entries and tail; ReadDirLine knows that
// line and does not take it for an entry.
std::string NotFound(const DosFs& fs, const std::string& dir) {
  return Head(DriveOf(fs, dir), fs.ShownName(dir)) + std::string(kNoFileLine) + "\r\n";
}

// Splits a DEL argument into its directory part and its last component.
void SplitLast(const std::string& path, std::string* dir, std::string* last) {
  std::size_t at = path.find_last_of("\\/");
  std::size_t start = at == std::string::npos ? 0 : at + 1;
  // With no slash, a drive prefix still belongs to the directory part: "C:X.TXT" splits into "C:"
  // and "X.TXT".
  if (at == std::string::npos && DrivePrefix(path)) start = 2;
  *dir = path.substr(0, start);
  *last = path.substr(start);
}

std::string PatternPart(const std::string& part, std::size_t width) {
  std::string out;
  for (char c : Upper(part)) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  return PadRight(out, width);
}

// A file DEL could not delete, or a directory it could not read.
void NoteFailure(CommandFailure* failure, int number, const std::string& file) {
  if (failure && !failure->number) *failure = CommandFailure{number, file};
}

void RunDel(const DosFs& fs, Console& console, const std::string& path, bool quiet_when_none,
            CommandFailure* failure) {
  int deleted = 0;
  bool failed = false;
  auto remove = [&](const std::string& host_dir, const std::string& host_name, const std::string& dos) {
    int removed = fs.disk().Remove(HostPath(host_dir, host_name));
    if (removed == 0) {
      ++deleted;
    } else if (removed != -ENOENT) {  // there, and not deleted
      failed = true;
      NoteFailure(failure, ErrorFromErrno(-removed, HostOp::Write), dos);
    }
  };
  std::string looked_at;  // the directory being looked in, for a failure to name
  try {
    std::string dir_part, last;
    SplitLast(path, &dir_part, &last);
    if (last.find_first_of("*?") != std::string::npos) {
      DosName dir = dir_part.empty() ? DosName{fs.current_drive(), fs.current_dir(fs.current_drive())}
                                     : fs.FullName(dir_part);
      looked_at = dir.Text();
      std::string host = fs.HostDir(dir);
      std::vector<DosEntry> entries;
      if (int listed = fs.ListVisible(host, &entries); listed < 0) {
        failed = true;
        NoteFailure(failure, ErrorFromErrno(-listed, HostOp::Read), dir.Text());
      }
      for (const DosEntry& e : entries) {
        if (e.stat.is_dir || !MatchesPattern(e.dos_name, last)) continue;
        DosName file = dir;
        file.parts.push_back(e.dos_name);
        remove(host, e.host_name, file.Text());
      }
    } else {
      DosName name = fs.FullName(path);
      if (!name.parts.empty()) {
        looked_at = name.Text();
        std::string host = fs.HostDir(name.Parent());
        std::string hn;
        HostStat st;
        int found = fs.FindEntry(host, name.parts.back(), &hn, &st);
        if (found < 0) {
          failed = true;
          NoteFailure(failure, ErrorFromErrno(-found, HostOp::Read), name.Text());
        } else if (found > 0 && !st.is_dir) {
          remove(host, hn, name.Text());
        }
      }
    }
  } catch (const RunError& e) {
    // A name that does not resolve deletes nothing; a disk that failed to
    // tell is a failure, not "File not found".
    if (e.number() != kPathNotFound && e.number() != kBadName && e.number() != kBadChannel) {
      failed = true;
      NoteFailure(failure, e.number(), looked_at.empty() ? fs.ShownName(path) : looked_at);
    }
  }
  if (!deleted && !failed && !quiet_when_none) console.WriteLine(kNoFileLine);
}

void RunDir(const DosFs& fs, Console& console, const std::string& dir, const std::string& capture,
            std::string* written, CommandFailure* failure) {
  CommandFailure met;
  std::string listing = DirListing(fs, dir, &met);
  OpenFile file;
  try {
    file = OpenFile(fs.disk(), fs.Open(fs.FullName(capture), OpenMode::Output));
  } catch (const RunError& e) {
    console.WriteLine("File creation error");
    if (failure) *failure = met.number ? met : CommandFailure{e.number(), e.file().empty() ? fs.ShownName(capture) : e.file()};
    return;
  }
  std::string_view rest = listing;
  int write_error = 0;
  while (!rest.empty()) {
    long put = fs.disk().Write(file.fd(), rest.data(), rest.size());
    if (put <= 0) {  // a short capture is all the interpreter could write
      write_error = put < 0 ? ErrorFromErrno(static_cast<int>(-put), HostOp::Write) : kDiskFull;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  int closed = file.Close();
  if (!write_error && closed < 0) write_error = ErrorFromErrno(-closed, HostOp::Close);
  if (!met.number && write_error) met = CommandFailure{write_error, fs.FullName(capture).Text()};
  if (failure) *failure = met;
  if (!write_error && written) *written = std::move(listing);
}

}  // namespace

DirLine ReadDirLine(std::string_view line) {
  DirLine d;
  d.name_field = TrimView(Columns(line, 1, 12));
  if (d.name_field.empty()) return d;
  // The size in columns 13-27; an entry line of a size too long for its 14
  // columns is wider (from 100 GB on), and its size runs up to the blank
  // before the date and time, the last 17 columns.
  constexpr std::size_t kEntryLine = 43, kDateAndTime = 17;
  d.size = TrimView(line.size() > kEntryLine ? line.substr(12, line.size() - 12 - kDateAndTime) : Columns(line, 13, 15));
  // Entry lines begin with their name; the head and the tail with a blank,
  // and a directory that is not there has "File not found" instead of any.
  d.file_entry = line[0] != ' ' && d.size != "<DIR>" && d.name_field != "." && d.name_field != ".." &&
                 line != kNoFileLine;
  return d;
}

std::string Command::Line() const {
  return verb == Verb::Dir ? "DIR /ON " + path + " >" + capture : "DEL " + path;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  std::string_view nb, ne, pb, pe;
  SplitName(name, &nb, &ne);
  if (!SplitName(pattern, &pb, &pe)) return false;
  std::string n = PadRight(std::string(nb), 8) + PadRight(std::string(ne), 3);
  std::string p = PatternPart(std::string(pb), 8) + PatternPart(std::string(pe), 3);
  for (std::size_t k = 0; k < 11; ++k)
    if (p[k] != '?' && p[k] != n[k]) return false;
  return true;
}

std::string DirListing(const DosFs& fs, const std::string& dir, CommandFailure* failure) {
  if (dir.find_first_of("*?") != std::string::npos) return NotFound(fs, dir);
  DosName name;
  try {
    name = dir.empty() ? DosName{fs.current_drive(), fs.current_dir(fs.current_drive())}
                       : fs.FullName(dir);
  } catch (const RunError&) {
    return NotFound(fs, dir);
  }
  std::string host;
  HostStat self;
  // A directory the disk failed to tell of is no directory that is not there:
  // its listing lists nothing, and says why.
  auto unread = [&](int number) {
    if (failure) *failure = CommandFailure{number, name.Text()};
    return NotFound(fs, dir);
  };
  try {
    host = fs.HostDir(name, &self);  // what stat says of it, for "." and ".."
  } catch (const RunError& e) {
    if (e.number() != kPathNotFound) return unread(e.number());
    // Not a directory: perhaps a file, listed alone under its parent's head.
    if (name.parts.empty()) return NotFound(fs, dir);
    try {
      std::string parent = fs.HostDir(name.Parent());
      std::string hn;
      int found = fs.FindEntry(parent, name.parts.back(), &hn, &self);
      if (found < 0) return unread(ErrorFromErrno(-found, HostOp::Read));
      if (found == 0 || self.is_dir) return NotFound(fs, dir);
    } catch (const RunError& e) {
      if (e.number() != kPathNotFound) return unread(e.number());
      return NotFound(fs, dir);
    }
    std::string out = Head(name.drive, name.Parent().Text());
    DateAndTime dates(fs);
    AppendEntryLine(out, name.parts.back(), self, dates);
    return out + Tail(1, self.size);
  }
  std::string out = Head(name.drive, name.Text());
  DateAndTime dates(fs);
  if (!name.parts.empty()) {
    self.is_dir = true;
    AppendEntryLine(out, ".", self, dates);
    AppendEntryLine(out, "..", self, dates);
  }
  std::uint64_t files = 0, bytes = 0;
  std::size_t count = 0;
  bool reserved = false;  // room for the lines at once: a listing of megabytes is not grown by doubling
  int listed = fs.EachVisible(
      host,
      [&](const std::string& dos_name, const HostEntry& e) {
        if (!reserved) out.reserve(out.size() + count * kEntryLineBytes + 64);
        reserved = true;
        AppendEntryLine(out, dos_name, e.stat, dates);
        if (!e.stat.is_dir) {
          ++files;
          bytes += e.stat.size;
        }
      },
      &count);
  if (listed < 0 && failure) *failure = CommandFailure{ErrorFromErrno(-listed, HostOp::Read), name.Text()};
  out += Tail(files, bytes);
  return out;
}

void RunCommand(const DosFs& fs, Console& console, const Command& command, std::string* written,
                CommandFailure* failure) {
  if (written) written->clear();
  if (failure) *failure = CommandFailure{};
  if (command.Line().size() > kMaxCommandLine) Raise(kIllegalArgument);
  if (command.verb == Command::Verb::Dir) {
    RunDir(fs, console, command.path, command.capture, written, failure);
  } else {
    RunDel(fs, console, command.path, command.quiet_when_none, failure);
  }
}

}  // namespace dirweave
