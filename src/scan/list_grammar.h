// The all-files list's grammar: what each line of the list is, as the run
// reads it, the names the run derives from a block, and the lines the list
// maker writes in it. The scanner, the list maker and --check all go by it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/settings.h"

namespace dirweave {

/// A rule line begins with byte 196 (the box-drawing line), a block-end line
/// with byte 219 (the full block).
inline constexpr char kRuleByte = '\xC4';
inline constexpr char kBlockEndByte = '\xDB';

/// A header line: its last byte is "\". Between blocks it opens a block when
/// it names a directory of the YAPP area; inside a block it is a file row.
bool IsHeader(std::string_view line);

/// What a line inside a block is, in the order the run tells them apart: an
/// empty line; a rule line (passed over before the block's first file row,
/// the end of the whole scan after one); a block-end line; a directory row
/// ("<DIR>" in columns 14-18); any other line is a file row.
enum class RowKind { Blank, Rule, BlockEnd, Directory, File };
RowKind KindOf(std::string_view line);

/// The rules of a block, kept in one place: what each line read after a
/// block's header is to the block. The run's scanner and --check both read
/// a block by them, so that --check never names a problem the run does not
/// have, nor misses one it has.
class BlockRules {
 public:
  enum class Step {
    PassOver,  // an empty line, or a rule line before the block's first named file row
    DirRow,    // a directory row
    FileRow,   // a file row (a header met inside the block is one too)
    EndLine,   // a block-end line: the block ends, and the line is looked at again
    Rule,      // a rule line after a file row with a name: the whole scan ends
  };
  /// What the line is to the block.
  Step Next(std::string_view line);

 private:
  // Whether the block's last file row had a name: a rule line after one
  // with blank columns 1-12 is passed over, as before the first.
  bool named_file_ = false;
};

/// A directory row's name: columns 1-13, trimmed.
std::string_view DirRowName(std::string_view line);
/// A file row's name: columns 1-12, trimmed.
std::string_view FileRowName(std::string_view line);
/// A row's description: from column 30, trimmed.
std::string_view RowDescription(std::string_view line);

/// The directory a header line opens a block for: the last component of its
/// path, when the path after the drive begins with YappName. A header with
/// nothing after the drive ("C:\", a lone "\") opens none, and neither does
/// a last component holding "/" or being "." or "..". Empty: no block.
Text ListedDirectory(const Settings& s, std::string_view header);

/// The directory DIR lists for a block: the listing base, then "\" and the
/// block's directory unless it is the YAPP root.
std::string ListedDir(const Settings& s, const Text& dir);

/// How the mismatch log names a file of a block: USERS_PATH + YappName, the
/// block's directory unless it is the YAPP root, the file's name.
std::string LoggedName(const Settings& s, const Text& dir, std::string_view name);

/// The lines the list maker writes, CR LF ended: a header of a path from
/// YappName on ("YAPP\HAM"), a rule line, a block-end line, a directory row
/// (name padded to 13 columns, "<DIR>", the date, the label), a file row
/// (name padded to 12 columns, the size right-aligned in columns 13-19, the
/// date, the label from column 30).
std::string HeaderLine(const std::string& path);
std::string RuleLine();
std::string BlockEndLine();
std::string DirRowLine(const std::string& name, const std::string& date, const std::string& label);
std::string FileRowLine(const std::string& name, std::uint64_t size, const std::string& date,
                        const std::string& label);
/// The same row appended to *out, made without a string of its own.
void AppendFileRow(std::string* out, std::string_view name, std::uint64_t size, std::string_view date,
                   std::string_view label);

/// The size column of a file row: up to 9,999,999 bytes as is, then
/// kilobytes with "K" up to 999,999K, then megabytes "M", gigabytes "G" and
/// terabytes "T" up to 999,999 of each, then petabytes "P", each rounded up:
/// never over its 7 columns, whatever the size.
std::string SizeField(std::uint64_t size);

/// True for a DOS name whose row would read as a rule or block-end line.
bool IsUnlistable(std::string_view dos_name);

}  // namespace dirweave
