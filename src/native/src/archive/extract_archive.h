// Extracts a package into a folder: converts both paths from UTF-8 to the
// narrow file-name encoding, opens the package and writes every entry under
// its stored name. Throws std::runtime_error with the failure's message.
#pragma once

#include <string>

namespace addon {

// `archive_path` and `target_folder` are replaced by their narrow forms.
bool ExtractArchive(std::string& archive_path, std::string& target_folder,
                    const std::string& password);

}  // namespace addon
