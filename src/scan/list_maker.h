// The all-files list made from the disk and FBB's labels (`dirweave
// --make-list`, and a run with MAKE_LIST), in the layout the scanner reads:
// LinFBB writes none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/labels.h"
#include "scan/private_files.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Vanished labels of a directory sorted at once by MakeList (4 MiB of them).
inline constexpr std::size_t kVanishedSortRun = 1 << 18;

/// What a published directory's host names are to the pages.
enum class HostName {
  Hidden,      // a dot-file: LinFBB's file server hides it as well
  Dos,         // a valid 8.3 name (upper-cased) that is no UTF-8 text: a row of the list
  Long,        // any other name a user can type (a long name, a UTF-8 one): a file of
               // such a name gets its page row from the disk in a MAKE_LIST run
  Unshowable,  // a byte below 32 or a backslash: no row, no link can name it
};
HostName KindOfHostName(std::string_view host_name);


/// What the list leaves out of a directory it publishes: the pages can show
/// only the YAPP root and its sub-directories, and only names a row can hold.
struct LeftOut {
  enum class Why {
    NotDosName,  // a host name no row can hold: a control byte or a backslash,
                 // or a directory's that no 8.3 name gives (DIR never lists it)
    Deeper,      // a directory below the second level: no page can have it
    Unlistable,  // a DOS name whose row would read as a rule or block-end line
    Dotted,      // a sub-directory with an extension: its page would be no DOS name
    RootNamed,   // a sub-directory named like the YAPP root: its page would be the root's
    NameTaken,   // a sub-directory whose name another one has in another letter case
    NoFolder,    // a directory whose page folder cannot be made (a file stands there)
    Vanished,    // the label of a long-named file gone from disk (8.3 ones are rows)
  };
  Why why = Why::NotDosName;
  std::string dir;        // the full DOS name of the directory it lies in
  std::string host_name;  // its name as it lies on the host (as labelled, for Vanished)
  std::string host_path;
  /// A directory that a MAKE_LIST run gives a page in a folder of its own:
  /// no line of the run's.
  bool paged = false;
};

/// The mismatch log's line of what the list left out: the DOS name of its
/// directory, "\", the host name (its control bytes shown, as on the console:
/// a host name must not break the log's lines nor the message's), and why.
Text LeftOutLine(const LeftOut& l);

/// The same for the sysop at a terminal (--make-list, --check), in English.
std::string LeftOutNote(const LeftOut& l);

/// Where the pages find a directory's long-named files and their labels.
struct LongNameDir {
  std::string host;  // the directory on the host
  /// The label file's records of their labels, the first of each name, in
  /// file order: the page reads these, not the directory's every label.
  std::vector<std::uint32_t> labels;
  /// Long names of private files there (upper-cased): no rows.
  std::vector<std::string> hidden;
};

/// What the labels of a label file come to against the disk, by the rules
/// the list is made with.
struct LabelCensus {
  long on_disk = 0;        // name a file or directory the pages show: its row's label
  long vanished = 0;       // name a file gone from disk: the run reports it missing
  long unpublished = 0;    // name what no page can show: deeper, left out, outside the area
};

/// What making the list finds besides the list itself.
struct ListFindings {
  std::vector<LeftOut> left_out;
  /// The directories holding long-named files, by the name the scan gives
  /// their block (YappName for the root).
  std::unordered_map<std::string, LongNameDir> long_names;
  /// The files of a block that get no row and are no orphans (their DOS
  /// names): the unlistable ones, each with its left-out line, and the
  /// private ones (the sysop's mail, the run's own files, the pages).
  std::unordered_map<std::string, std::vector<std::string>> without_row;
  /// What is private in the blocks that hold private files, and the rule:
  /// what the scan finds there later (a page, a capture) is no orphan either.
  std::unordered_map<std::string, PrivateFiles::InDir> private_dirs;
  PrivateFiles private_files;
  /// The directories of the blocks, in the list's order, as the scan names them.
  std::vector<std::string> blocks;
  /// A sub-directory of a block's directory, as a MAKE_LIST run's pages take it.
  struct Child {
    enum class Page { Block, Folder, NameTaken };  // a block of the list; a page in a folder; none
    Page page = Page::Block;
    std::string host_name;
    HostStat st;
  };
  /// A block as a MAKE_LIST run's pages take it, by the name the scan gives it.
  struct BlockPlace {
    std::string key;   // where its labels are found ("YAPP\HAM")
    std::string dos;   // its full DOS name
    std::string host;  // its directory on the host
    HostStat st;       // which directory it is
    std::size_t first_line = 0, end_line = 0;  // its lines in left_out
    std::vector<Child> children;  // its sub-directories, in DIR /ON order
  };
  std::unordered_map<std::string, BlockPlace> block_place;
  LabelCensus census;
};

/// What making the list came to, for the console and the mismatch log.
struct MadeList {
  std::string list;    // the full DOS name of the list written
  std::string labels;  // the full DOS name of LABELS_FILE; empty without the key
  bool labels_missing = false;  // LABELS_FILE names no file: descriptions are empty
  std::size_t record = 0;       // the label file's record size
  std::size_t torn_bytes = 0;   // a last record cut short, left unread
  ListFindings found;
  /// The label file, still open: the pages read the labels of long names.
  std::unique_ptr<Labels> label_file = std::make_unique<Labels>();
};

/// The list of the YAPP area of the settings in s: a block for the YAPP root
/// and one for each of its sub-directories, in DIR /ON order, each a header,
/// a rule line, the directory rows (root only) and the file rows with their
/// labels, and a block-end line; CR LF, CP437. Labels whose file is gone are
/// rows of size 0 dated by the label, so that a run reports them missing.
/// What cannot be published, where the long names lie, and what the labels
/// come to go to *found; the file being written (the new list, when it lies
/// in the area: own_file, a host path) is none of it. Each block goes to
/// write as it is made, so that the list is never held whole. A missing YAPP
/// area is error 76 naming it. The labels of vanished files are sorted
/// sort_run at a time; a directory with more keeps only the record numbers
/// of each sorted run and merges them (the same rows, in bounded memory).
void MakeList(const Settings& s, Services& sv, const Labels& labels, ListFindings* found,
              const std::function<void(const std::string& block)>& write, const std::string& own_file = {},
              std::size_t sort_run = kVanishedSortRun);

/// Opens and indexes LABELS_FILE into *labels (nothing without the key). A
/// name that is not there is no error: a BBS on which nobody has labelled a
/// file yet has no label file. One that cannot be read, or is no plain file,
/// is the error of an input file naming it.
void OpenLabels(const Settings& s, Services& sv, Labels* labels, MadeList* made);

/// Makes ALLFILES_PATH + ALLFILES_NAME: the labels opened, the list written
/// into a file of its own name beside the old one and renamed over it once
/// whole, so that a run never reads half a list, and the old list stays as it
/// was on any failure. What a killed maker left under such a name goes first.
/// A symbolic link, FIFO, device or directory under the list's name is error
/// 75: it is never replaced.
MadeList MakeListFile(const Settings& s, Services& sv);

/// A file whose host name the list cannot hold, as a page of a MAKE_LIST run
/// shows it.
struct LongName {
  std::string host_name;
  std::string upper;  // its name upper-cased: its place in DIR /ON order
  std::uint64_t size = 0;
  std::string label;
};

/// The long-named files of a directory, in DIR /ON order, each with its label
/// (the record the list maker found for its name, letter case ignored); dos
/// names the directory in a failure's "File:". names: the directory's host
/// names as listed now. A name that cannot be stated, or labels that cannot
/// be read, are errors as the list maker's.
std::vector<LongName> LongNamesOf(Services& sv, const LongNameDir& dir, const Labels& labels, const std::string& dos,
                                  std::vector<std::string> names);

/// The host names of a directory that the list names by their 8.3 names, by
/// those names (upper-cased), each in host-name byte order: twins that fold
/// alike are that name's rows in that order.
std::unordered_map<std::string, std::vector<std::string>> DosHostNames(const std::vector<std::string>& names);

}  // namespace dirweave
