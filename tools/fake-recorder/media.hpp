#pragma once
// Real answers to the media requests through ffprobe and ffmpeg when they
// are installed. Programs are run with argument lists, never through a shell.

#include <string>

#include "protocol/json/value.hpp"
#include "protocol/util/result.hpp"

namespace fake {

bool media_tools_available();

// MediaInfo of the file at params.path.
talvo::Result<talvo::json::Value> media_probe(const talvo::json::Value& params);
// Writes one frame of params.path at atMs, width wide, to outPath.
talvo::Result<talvo::json::Value> media_thumbnail(const talvo::json::Value& params);
// Copies startMs..endMs of path to outPath; MediaInfo of the copy.
talvo::Result<talvo::json::Value> media_trim(const talvo::json::Value& params);

}  // namespace fake
