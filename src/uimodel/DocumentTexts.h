// SPDX-License-Identifier: GPL-3.0-or-later
// The translatable texts of the shipped HTML documents (the user guide, the tips): each block
// element's content (title, headings, paragraphs, list items, table cells) with its markup kept
// and its white space made single, so that the catalog holds one entry per paragraph and the
// document is shown in the user's language by replacing each block with its translation.
#pragma once

#include <string>
#include <vector>

// The content of text with every run of white space made one space and none at either end.
std::string SingleSpaced(const std::string& text);

// The blocks' contents, single-spaced, in document order; blocks without a letter (code
// examples, a lone tag) are left out. Block names are compared without regard to case; a block
// inside another is part of the outer one.
std::vector<std::string> DocumentTexts(const std::string& html);

// The document with each block's content replaced by its translation (Tr of its single-spaced
// form) where the catalog has one, and the <html> element's lang attribute set to language when
// it is not "". Blocks without a translation keep their English exactly as written.
std::string TranslateDocument(const std::string& html, const std::string& language);
