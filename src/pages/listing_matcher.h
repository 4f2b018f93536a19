// The listing matcher: a block's DIR listing indexed once, and the file rows
// of the block looked up in it. It writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/commands.h"
#include "state/services.h"

namespace dirweave {

/// The listing of a block, indexed once: folded name field to the
/// size text of the first listing line that folds to it.
struct ListingIndex {
  std::unordered_map<std::string, Text> sizes;
  /// The files of the listing (not its directories), folded, in its order;
  /// twins (names that fold alike) each.
  std::vector<Text> files;
  /// The size texts of the later lines of a name that folds alike (twins:
  /// BANDPLAN.TXT and Bandplan.txt), in the listing's order.
  std::unordered_map<std::string, std::vector<Text>> twin_sizes;
};

/// The name field of a listing line (columns 1-12, trimmed) folded into a
/// file name: the first blank becomes ".", later blanks are dropped.
Text FoldNameField(std::string_view field);

/// Adds one line of a DIR listing to an index: its folded name field and its
/// size field (columns 13-27); the first line of a name is the one kept. An
/// entry line of a file (not the head, the tail, "." or a directory, nor
/// "File not found") is also added to the index's files, twins included.
void AddListingLine(ListingIndex& index, std::string_view line);

/// Indexes a block's listing. A directory DIR found but could not read is
/// raised here, where the listing is first needed: it would read as a
/// directory without files, every row a false mismatch.
ListingIndex IndexListing(const Listed& listing);

/// The size text of the first listing line that names the file, or null: a
/// file row's name (columns 1-12, trimmed) looked up as it stands.
const Text* FindFile(const ListingIndex& index, const Text& name);

/// The files of the listing that no file row named, in the listing's order.
std::vector<Text> Orphans(const ListingIndex& index, const std::unordered_set<std::string>& named);

}  // namespace dirweave
