// Text of decoded subtitles as the overlay takes it: lines separated by newlines, with only the
// inline tags <i>, <b> and <u>.
#pragma once

#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The text field of one ASS event (FFmpeg's "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,
// Effect,Text" form, or a full "Dialogue:" line) converted: override blocks become at most one
// tag each, "\N" and "\n" become line breaks (not at the very start).
std::string ass_event_text(std::string_view line);

// Every text area of the subtitle (plain text as it is, ASS converted, pictures skipped), areas
// separated by a newline; areas that are only blanks add nothing.
std::string subtitle_text(const AVSubtitle& sub);
