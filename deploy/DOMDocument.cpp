#include "deploy/DOMDocument.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brindle {
namespace {

//! What the parser hooks need while one file is parsed; reached through the context's _private.
struct LoadState {
    std::vector<std::unique_ptr<DOMDocument::OrderedAttributes>>* ordered;
    //! Why the parse was stopped from a hook; 0 while it goes on.
    int refusal = 0;
    //! The refusal in words, with where in the file it was met.
    std::string refusalReason;
    //! The first error that the parser met, in words with its place; later ones follow from it.
    std::string firstError;
};

LoadState& StateOf(void* context) {
    return *static_cast<LoadState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void Refuse(void* context, const std::string& why, int reason = DOMDocument::kRefusedDeclarations) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    LoadState& state = StateOf(context);
    if (state.refusal == 0) {
        state.refusal = reason;
        const int line = parser->input != nullptr ? parser->input->line : 0;
        const int column = parser->input != nullptr ? parser->input->col : 0;
        state.refusalReason = "refused at line " + std::to_string(line) + " column " +
                              std::to_string(column) + ": " + why;
    }
    xmlStopParser(parser);
}

//! libxml2's message without its line break.
std::string MessageOf(const xmlError& error);

// libxml2 reports every error here, with the error already in the context's lastError; only
// the first says what is wrong with the file.
void RecordError(void* context, const char* /*format*/, ...) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    if (parser == nullptr || parser->_private == nullptr) {
        return;
    }
    const xmlError* error = &parser->lastError;
    LoadState& state = StateOf(context);
    if (state.firstError.empty()) {
        state.firstError = "not well-formed at line " + std::to_string(error->line) + " column " +
                           std::to_string(error->int2) + ": " + MessageOf(*error);
    }
}

std::string MessageOf(const xmlError& error) {
    std::string message = error.message != nullptr ? error.message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

bool IsNamespaceDeclaration(const xmlChar* name) {
    const auto* text = reinterpret_cast<const char*>(name);
    return std::strcmp(text, "xmlns") == 0 || std::strncmp(text, "xmlns:", 6) == 0;
}

//! The prefix of a qualified name, or "" when it has none.
std::string PrefixOf(const xmlChar* name) {
    const char* text = reinterpret_cast<const char*>(name);
    const char* colon = std::strchr(text, ':');
    return colon == nullptr ? std::string() : std::string(text, colon);
}

//! The prefixes that the start tag's own attributes declare ("xmlns:p" declares "p").
std::unordered_set<std::string_view> DeclaredOnTag(const xmlChar** attributes) {
    std::unordered_set<std::string_view> prefixes;
    for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
        const auto* text = reinterpret_cast<const char*>(attributes[i]);
        if (std::strncmp(text, "xmlns:", 6) == 0) {
            prefixes.insert(text + 6);
        }
    }
    return prefixes;
}

//! True when `prefix` is declared on the start tag being read (`onTag`) or on an element around
//! it. What the elements around declare is asked once per prefix, so that a tag with very many
//! prefixed attributes costs time in proportion to them.
bool IsDeclared(xmlParserCtxtPtr parser, const std::string& prefix,
                const std::unordered_set<std::string_view>& onTag,
                std::unordered_set<std::string>& around) {
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns" || onTag.count(prefix) != 0 ||
        around.count(prefix) != 0) {
        return true;
    }
    if (xmlSearchNs(parser->myDoc, parser->node,
                    reinterpret_cast<const xmlChar*>(prefix.c_str())) == nullptr) {
        return false;
    }
    around.insert(prefix);
    return true;
}

// The SAX1 start-tag callback is the one place where namespace declarations and attributes
// arrive together in source order; the tree keeps them apart, so the order is kept here.
void StartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    // The SAX1 tree builder drops an undeclared prefix silently (and would turn "x:Database"
    // into a Database element); such a document is not namespace-well-formed.
    const auto onTag = DeclaredOnTag(attributes);
    std::unordered_set<std::string> around;
    bool declared = IsDeclared(parser, PrefixOf(name), onTag, around);
    for (int i = 0; declared && attributes != nullptr && attributes[i] != nullptr; i += 2) {
        declared = IsDeclared(parser, PrefixOf(attributes[i]), onTag, around);
    }
    if (!declared) {
        Refuse(context, "it uses a namespace prefix that is not declared",
               XML_NS_ERR_UNDEFINED_NAMESPACE);
        return;
    }
    const int depth = parser->nodeNr;
    xmlSAX2StartElement(context, name, attributes);
    if (attributes == nullptr || parser->nodeNr != depth + 1 || parser->node == nullptr) {
        return;
    }
    bool declares = false;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        declares = declares || IsNamespaceDeclaration(attributes[i]);
    }
    if (!declares) {
        return;
    }
    auto list = std::make_unique<DOMDocument::OrderedAttributes>();
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const auto* value = attributes[i + 1];
        list->emplace_back(reinterpret_cast<const char*>(attributes[i]),
                           value == nullptr ? "" : reinterpret_cast<const char*>(value));
    }
    parser->node->_private = list.get();
    StateOf(context).ordered->push_back(std::move(list));
}

// Any entity declaration is refused: internal ones can expand without bound, external ones
// would read other files or the network.
void RefuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
    Refuse(context, "it declares an entity");
}

void RefuseUnparsedEntity(void* context, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
    Refuse(context, "it declares an entity");
}

// Only references to entities that were never declared get here (predefined and character
// references are resolved by the parser itself); their text would be unknown.
void RefuseReference(void* context, const xmlChar*) {
    Refuse(context, "it refers to an entity that is not declared");
}

// A document type that names an external DTD depends on a file that is never read.
void CheckInternalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                         const xmlChar* systemId) {
    if (externalId != nullptr || systemId != nullptr) {
        Refuse(context, "it names an external DTD");
        return;
    }
    xmlSAX2InternalSubset(context, name, externalId, systemId);
}

void IgnoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

xmlParserInputPtr ResolveNothing(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
}

// Watches the bytes of the file on their way to the parser and stops at a start tag with more
// than DOMDocument::kMaxAttributes attributes: libxml2 compares each attribute of a tag with all
// the others before it and appends each to a list that it walks from its head, so such a tag
// costs time in the square of its size. Markup is told apart only as far as that needs:
// comments, CDATA sections, processing instructions, declarations and quoted values are passed
// over. NUL bytes are skipped, so that markup in UTF-16 reads the same.
class StartTagGuard {
public:
    //! False once a start tag has too many attributes.
    bool Feed(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count && !exceeded_; ++i) {
            if (bytes[i] != '\0') {
                Step(bytes[i]);
            }
        }
        return !exceeded_;
    }
    bool Exceeded() const { return exceeded_; }

private:
    enum class State { Text, Open, Bang, Tag, Quoted, Skip, Declaration, DeclarationQuoted };

    // The last characters read, packed one a byte, the latest lowest.
    static constexpr std::uint32_t Packed(std::string_view text) {
        std::uint32_t packed = 0;
        for (const char c : text) {
            packed = (packed << 8) | static_cast<unsigned char>(c);
        }
        return packed;
    }
    bool RecentlyRead(std::string_view text) const {
        const std::uint32_t mask = text.size() >= 4 ? ~0u : (1u << (8 * text.size())) - 1;
        return (recent_ & mask) == Packed(text);
    }

    void Skip(std::string_view until, State after) {
        state_ = State::Skip;
        until_ = until;
        after_ = after;
        recent_ = 0;
    }

    void Step(char c) {
        recent_ = (recent_ << 8) | static_cast<unsigned char>(c);
        switch (state_) {
            case State::Text:
                if (c == '<') {
                    state_ = State::Open;
                }
                break;
            case State::Open:
                if (c == '!') {
                    state_ = State::Bang;
                } else if (c == '?') {
                    Skip("?>", State::Text);
                } else if (c == '/') {
                    Skip(">", State::Text);
                } else {
                    state_ = State::Tag;
                    attributes_ = 0;
                }
                break;
            case State::Bang:
                if (c == '-') {
                    Skip("-->", State::Text);
                } else if (c == '[') {
                    Skip("]]>", State::Text);
                } else {
                    state_ = State::Declaration;
                    depth_ = 0;
                }
                break;
            case State::Tag:
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = State::Quoted;
                } else if (c == '=') {
                    exceeded_ = ++attributes_ > DOMDocument::kMaxAttributes;
                } else if (c == '>') {
                    state_ = State::Text;
                }
                break;
            case State::Quoted:
                if (c == quote_) {
                    state_ = State::Tag;
                }
                break;
            case State::Skip:
                if (RecentlyRead(until_)) {
                    state_ = after_;
                    recent_ = 0;
                }
                break;
            case State::Declaration:
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = State::DeclarationQuoted;
                } else if (RecentlyRead("<!--")) {
                    Skip("-->", State::Declaration);
                } else if (c == '[') {
                    ++depth_;
                } else if (c == ']' && depth_ > 0) {
                    --depth_;
                } else if (c == '>' && depth_ == 0) {
                    state_ = State::Text;
                }
                break;
            case State::DeclarationQuoted:
                if (c == quote_) {
                    state_ = State::Declaration;
                }
                break;
        }
    }

    State state_ = State::Text;
    State after_ = State::Text;
    std::string_view until_;
    std::uint32_t recent_ = 0;
    char quote_ = '"';
    int depth_ = 0;
    int attributes_ = 0;
    bool exceeded_ = false;
};

//! The file being parsed, as libxml2's input callbacks see it.
struct Source {
    std::FILE* file;
    StartTagGuard guard;
};

int ReadFile(void* context, char* buffer, int length) {
    auto* source = static_cast<Source*>(context);
    const std::size_t count = std::fread(buffer, 1, static_cast<std::size_t>(length), source->file);
    if ((count == 0 && std::ferror(source->file) != 0) || !source->guard.Feed(buffer, count)) {
        return -1;
    }
    return static_cast<int>(count);
}

int CloseFile(void* context) {
    return std::fclose(static_cast<Source*>(context)->file);
}

struct FreeParser {
    void operator()(xmlParserCtxtPtr parser) const noexcept {
        if (parser->myDoc != nullptr) {
            xmlFreeDoc(parser->myDoc);
            parser->myDoc = nullptr;
        }
        xmlFreeParserCtxt(parser);
    }
};

constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_SAX1 | XML_PARSE_COMPACT;

}  // namespace

void DOMDocument::Free::operator()(_xmlDoc* doc) const noexcept {
    xmlFreeDoc(doc);
}

DOMDocument::DOMDocument() : errorCode_(kUnreadableFile) {}

DOMDocument::~DOMDocument() = default;

int DOMDocument::Load(const std::string& path) {
    doc_.reset();
    orderedAttributes_.clear();
    errorCode_ = kUnreadableFile;
    reason_.clear();

    // Once per process, before any thread parses: libxml2's global set-up is not itself safe
    // to race.
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);

    // The file is opened here, not by libxml2, so that the path is never taken for a URL.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        reason_ = "it is a directory";
        return errorCode_;
    }
    Source source{std::fopen(path.c_str(), "rbe"), {}};
    if (source.file == nullptr) {
        reason_ = errno == ENOENT ? "there is no such file"
                                  : std::string("it cannot be read: ") + std::strerror(errno);
        return errorCode_;
    }
    // On failure the context creation closes the file itself.
    std::unique_ptr<xmlParserCtxt, FreeParser> parser(xmlCreateIOParserCtxt(
        nullptr, nullptr, ReadFile, CloseFile, &source, XML_CHAR_ENCODING_NONE));
    if (parser == nullptr) {
        reason_ = "it cannot be read: out of memory";
        return errorCode_;
    }
    xmlCtxtUseOptions(parser.get(), kParseOptions);
    // Deliberately not set: XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_HUGE.
    xmlSAXHandler* sax = parser->sax;
    sax->startElement = StartElement;
    sax->entityDecl = RefuseEntityDeclaration;
    sax->unparsedEntityDecl = RefuseUnparsedEntity;
    sax->reference = RefuseReference;
    sax->internalSubset = CheckInternalSubset;
    sax->externalSubset = IgnoreExternalSubset;
    sax->resolveEntity = ResolveNothing;

    // Set after the options, which clear them for XML_PARSE_NOERROR: nothing is printed.
    sax->error = RecordError;
    sax->fatalError = RecordError;

    LoadState state{&orderedAttributes_, 0, {}, {}};
    parser->_private = &state;
    const int result = xmlParseDocument(parser.get());
    parser->_private = nullptr;

    const bool usable = state.refusal == 0 && result == 0 && parser->wellFormed != 0 &&
                        parser->nsWellFormed != 0 && parser->myDoc != nullptr &&
                        xmlDocGetRootElement(parser->myDoc) != nullptr;
    if (!usable) {
        orderedAttributes_.clear();
        if (source.guard.Exceeded()) {
            errorCode_ = kTooManyAttributes;
        } else if (state.refusal != 0) {
            errorCode_ = state.refusal;
            reason_ = state.refusalReason;
        } else {
            errorCode_ = parser->errNo != 0 ? parser->errNo : XML_ERR_INTERNAL_ERROR;
            const xmlError& error = parser->lastError;
            if (errorCode_ == XML_ERR_DOCUMENT_EMPTY) {
                reason_ = "it is empty";
            } else if (!state.firstError.empty()) {
                reason_ = state.firstError;
            } else if (error.code != 0) {
                reason_ = "not well-formed at line " + std::to_string(error.line) + " column " +
                          std::to_string(error.int2) + ": " + MessageOf(error);
            } else {
                reason_ = "not well-formed";
            }
        }
        return errorCode_;
    }
    doc_.reset(parser->myDoc);
    parser->myDoc = nullptr;
    errorCode_ = 0;
    return errorCode_;
}

DOMElement DOMDocument::DocumentElement() const {
    return DOMElement(xmlDocGetRootElement(doc_.get()));
}

}  // namespace brindle
