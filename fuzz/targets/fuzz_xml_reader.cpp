// The XML reader's token loop over arbitrary bytes, the document given in
// memory (first input byte even) or as a file read line by line (odd).
//
// Properties: no crash, hang or leak; errors come out as XML::Exception only;
// text comes only inside an element; close tags pair with their open tags;
// the document ends outside every element; after the end of the document
// every request meets the end again.
//
// The last one is the reader's own choice: what a request does once IsTag has
// taken the end-of-document token is left open by the reader's contract (the
// parser is gone by then). Ours answers every later IsTag with false and every
// later GetOpenTag with "Unexpected end of file", as
// XMLReaderTaking.EndOfDocumentStaysTheEnd in tests/interchange tests too.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "interchange/XML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool fromFile = data[0] & 1;
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);

    XMLReader reader;
    std::vector<std::string> open;
    bool ended = false;
    try {
        if (fromFile) {
            const std::string path = fuzz::ScratchPath("document.xml");
            fuzz::WriteFile(path, document);
            reader.ParseFile(path);
        } else {
            reader.ParseString(document);
        }
        std::string text;
        while (reader.IsTag()) {
            if (reader.GetOpenTag(text)) {
                open.push_back(text);
            } else if (reader.GetText(text)) {
                if (open.empty()) fuzz::Fail("text outside the root element");
            } else if (reader.GetCloseTag(text)) {
                if (open.empty() || open.back() != text) fuzz::Fail("a close tag that pairs with no open tag");
                open.pop_back();
            } else {
                fuzz::Fail("a token that is no open tag, text, close tag or end");
            }
        }
        ended = true;
        if (!open.empty()) fuzz::Fail("the document ended inside an element");
    } catch (const XML::Exception&) {
        // A clear error for a bad document.
    }
    if (ended) {
        if (reader.IsTag()) fuzz::Fail("a token after the end of the document");
        std::string text;
        try {
            reader.GetOpenTag(text);
            fuzz::Fail("an open tag after the end of the document");
        } catch (const XML::Exception&) {
        }
    }
    return 0;
}
