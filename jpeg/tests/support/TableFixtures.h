// Fixtures for the table and component tests: renumbered components, files made by the
// libjpeg command-line tools, and the repaired main image of a buffer.
#pragma once

#include "base/Types.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixmend::test {

// The file with the ids of the frame header's three components, and the same ids in the first
// scan header, replaced by ids (frame order).
std::vector<Byte> RenumberComponents(std::vector<Byte> file, const std::array<Byte, 3>& ids);

// Runs cjpeg or djpeg (tool) with the given options on input; extra files named in options as
// "{name}" are written beside it first. nullopt when the tool is missing or fails.
std::optional<std::vector<Byte>>
RunJpegTool(const std::string& tool, const std::string& options, std::span<const Byte> input,
            const std::vector<std::pair<std::string, std::string>>& extraFiles = {});

// The repaired main image of buf by the folder scanner's repair loop, or empty when none.
std::vector<Byte> RepairedMainImage(std::span<const Byte> buf);

// Position of the FF of the first marker with the given code reached by walking the segments
// from the SOI, or -1.
Int64 FirstSegment(std::span<const Byte> file, Byte code);

} // namespace pixmend::test
