// The visible names of a host directory by their upper-case DOS names, kept
// small: a directory of 100,000 entries is 100,000 short strings in one
// sorted vector, not a hash table of pairs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dirweave {

class FoldedNames {
 public:
  /// What a DOS name finds: the first host name in byte order that folds to
  /// it, and whether more than one does.
  struct Found {
    const std::string* name = nullptr;
    bool several = false;
  };

  /// Takes the names of a listing; those that fold to no visible DOS name
  /// are left out.
  void Assign(std::vector<std::string> names);
  /// Adds a name made since (left out, as Assign leaves it out, when it
  /// folds to no visible DOS name).
  void Add(const std::string& name);
  Found Find(std::string_view upper) const;

 private:
  std::vector<std::string> sorted_;  // by folded name, then byte order
  std::vector<std::string> added_;   // made since, merged in once there are many
};

}  // namespace dirweave
