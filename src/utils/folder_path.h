#pragma once

#include <QString>

// Which folder a file belongs to, judged on whole path components.
namespace folder_path {

// Whether `path` names an entry directly inside `folder`: the folder holding it
// is `folder`, compared component by component after "." and ".." parts,
// doubled and trailing separators are resolved (the platform's separators,
// letter case kept). "C:/HBYS/temp_out/a.pdf" is not in "C:/HBYS/temp", and a
// file in a subfolder is not in the folder above it. An empty folder holds
// nothing.
bool directly_in(const QString& path, const QString& folder);

}  // namespace folder_path
