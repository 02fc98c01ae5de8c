// The library's use of libxml2: one initialisation for the whole process and owners for its
// handles, so every module that reads XML shares the same safe setup.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace lunvex::xml {

// Initialises the parser exactly once. libxml2's own first-use initialisation is not safe when
// two threads parse at the same moment, so every parse goes through here first.
void ensure_initialised();

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

struct TextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using Text = std::unique_ptr<xmlChar, TextDeleter>;

// Options for a document that may come from anyone: no network, and neither external entities
// nor an external DTD are fetched.
constexpr int kUntrustedInputOptions = XML_PARSE_NONET;

}  // namespace lunvex::xml
