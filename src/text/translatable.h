#pragma once

// Marks a text of the core that the window shows in its translation, under `context`: the
// core keeps the English, and lupdate reads the mark as QT_TRANSLATE_NOOP (src/ui/CMakeLists.txt
// names the alias).
#define LINKCASTER_TRANSLATABLE(context, text) text
