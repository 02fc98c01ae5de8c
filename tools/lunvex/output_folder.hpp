// The capture's output folder: made when it is missing, as `mkdir -p` makes it, and proved
// writable before anything is sent to a camera; and the one way a path inside it is spelt.
#pragma once

#include <optional>
#include <string>

namespace lunvex::tool {

// `folder`/`name` with one separator between them however many the folder ends in, so that
// "frames/" (as a shell's completion gives it) and "frames" name the same files.
std::string path_in(const std::string& folder, const std::string& name);

// Makes every missing level of `folder` (mode 0777 less the umask, as mkdir(1) does) and
// checks that a file can be made in it. The problem in words, naming the folder and the
// cause, or nullopt when the folder is ready.
std::optional<std::string> prepare_output_folder(const std::string& folder);

}  // namespace lunvex::tool
