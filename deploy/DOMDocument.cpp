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

#include "platform/GroupedDigits.h"

namespace brindle {
namespace {

//! Where in the file something was met, as libxml2 counts: lines and columns from 1.
struct Place {
    int line = 0;
    int column = 0;
};

//! What the parser hooks need while one file is parsed; reached through the context's _private.
struct LoadState {
    std::vector<std::unique_ptr<DOMDocument::OrderedAttributes>>* ordered = nullptr;
    //! Why the parse was stopped from a hook; 0 while it goes on.
    int refusal = 0;
    //! The refusal in words, with where in the file it was met.
    std::string refusalReason;
    //! The first error that the parser met, in words with its place; later ones follow from it.
    std::string firstError;
    //! Where the document type's internal subset (its DTD) begins, and the root it names; line
    //! 0 when it has none.
    Place internalSubset;
    std::string documentType;
};

LoadState& StateOf(void* context) {
    return *static_cast<LoadState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

Place PlaceOf(xmlParserCtxtPtr parser) {
    return parser->input != nullptr ? Place{parser->input->line, parser->input->col} : Place{};
}

std::string At(const Place& place) {
    return "at line " + std::to_string(place.line) + " column " + std::to_string(place.column);
}

void Refuse(void* context, const std::string& why, int reason, const Place& place) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    LoadState& state = StateOf(context);
    if (state.refusal == 0) {
        state.refusal = reason;
        state.refusalReason = "refused " + At(place) + ": " + why;
    }
    xmlStopParser(parser);
}

void Refuse(void* context, const std::string& why, int reason = DOMDocument::kRefusedDeclarations) {
    Refuse(context, why, reason, PlaceOf(static_cast<xmlParserCtxtPtr>(context)));
}

//! libxml2's message on one line: without its final line break, and with a space for each
//! break inside it (some messages have a second line, such as the bytes that are not UTF-8).
std::string MessageOf(const xmlError& error) {
    std::string message = error.message != nullptr ? error.message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    for (char& c : message) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return message;
}

//! The name of the element that the parser is inside, or "" before the root.
std::string CurrentElement(const xmlError& error) {
    const auto* parser = static_cast<const xmlParserCtxt*>(error.ctxt);
    if (parser == nullptr || parser->node == nullptr || parser->node->name == nullptr) {
        return "";
    }
    return reinterpret_cast<const char*>(parser->node->name);
}

// libxml2 reports every error of the parse here, the ones that it raises outside the parser's
// own error hooks included (it would print those to standard error); only the first says what
// is wrong with the file.
void CollectError(void* context, xmlErrorPtr error) {
    LoadState& state = *static_cast<LoadState*>(context);
    if (error == nullptr || error->level < XML_ERR_ERROR || !state.firstError.empty()) {
        return;
    }
    const Place place{error->line, error->int2};
    const std::string message = MessageOf(*error);
    // The tree builder's limit on one text, met without XML_PARSE_HUGE; libxml2 words it as if
    // memory had run out.
    if (error->code == XML_ERR_NO_MEMORY && message.find("huge text node") != std::string::npos) {
        static_assert(XML_MAX_TEXT_LENGTH == 10000000);
        const std::string element = CurrentElement(*error);
        state.firstError = "refused " + At(place) + ": the text " +
                           (element.empty() ? std::string() : "in the element " + element + " ") +
                           "is longer than " + platform::GroupedDigits(XML_MAX_TEXT_LENGTH) +
                           " bytes, the most that one text may hold";
        return;
    }
    // In SAX1 mode libxml2 names no line for the open tag of a mismatched end tag ("Table line
    // 0"); the tree builder's node for it knows the line.
    const auto* parser = static_cast<const xmlParserCtxt*>(error->ctxt);
    if (error->code == XML_ERR_TAG_NAME_MISMATCH && error->int1 == 0 && error->str1 != nullptr &&
        error->str2 != nullptr && parser != nullptr && parser->node != nullptr &&
        xmlGetLineNo(parser->node) > 0) {
        state.firstError = "not well-formed " + At(place) +
                           ": Opening and ending tag mismatch: " + error->str1 + " line " +
                           std::to_string(xmlGetLineNo(parser->node)) + " and " + error->str2;
        return;
    }
    state.firstError = "not well-formed " + At(place) + ": " + message;
}

void IgnoreGenericError(void*, const char*, ...) {}

//! Sends every libxml2 error raised on this thread to one parse's state, and nothing to standard
//! error, for as long as it lives; then puts back the handlers that were there (a program that
//! uses libxml2 itself keeps its own).
class ErrorCapture {
public:
    explicit ErrorCapture(LoadState& state)
        : structured_(xmlStructuredError),
          structuredContext_(xmlStructuredErrorContext),
          generic_(xmlGenericError),
          genericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(&state, CollectError);
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~ErrorCapture() {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

private:
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
    xmlGenericErrorFunc generic_;
    void* genericContext_;
};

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
    if (const LoadState& state = StateOf(context); state.internalSubset.line != 0) {
        Refuse(context, "it declares a DTD for the element " + state.documentType,
               DOMDocument::kRefusedDeclarations, state.internalSubset);
        return;
    }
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

// A document type that names an external DTD depends on a file that is never read. One with a
// DTD of its own (an internal subset) could give attributes defaults and so move the positions
// that the description is read by; it is refused at the root's start tag, so that a declaration
// in it that is refused for itself (an entity) is named first.
void CheckInternalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                         const xmlChar* systemId) {
    if (externalId != nullptr || systemId != nullptr) {
        Refuse(context, "it names an external DTD");
        return;
    }
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    // Called with the parser at the "[" that opens the subset, if there is one.
    if (parser->input != nullptr && parser->input->cur != nullptr && *parser->input->cur == '[') {
        LoadState& state = StateOf(context);
        state.internalSubset = PlaceOf(parser);
        state.documentType = name != nullptr ? reinterpret_cast<const char*>(name) : "";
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
                Count(bytes[i]);
                Step(bytes[i]);
            }
        }
        return !exceeded_;
    }
    bool Exceeded() const { return exceeded_; }
    //! Why the file was refused, once Exceeded(): where the start tag begins, and its element.
    std::string Reason() const {
        return "refused " + At(tagPlace_) + ": the element " + tagName_ + " has more than " +
               platform::GroupedDigits(DOMDocument::kMaxAttributes) + " attributes";
    }

private:
    //! The longest part of an element's name that a reason shows.
    static constexpr std::size_t kShownName = 128;

    // Lines and columns as libxml2 counts them: a column is a character, not a byte of one.
    void Count(char c) {
        if (c == '\n') {
            ++place_.line;
            place_.column = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++place_.column;
        }
    }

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
                    tagPlace_ = {place_.line, place_.column - 1};
                    tagName_.assign(1, c);
                    naming_ = true;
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
                naming_ = naming_ && static_cast<unsigned char>(c) > ' ' && c != '/' && c != '>';
                if (naming_ && tagName_.size() < kShownName) {
                    tagName_ += c;
                }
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
    //! Where the next character stands, and where the start tag being read began.
    Place place_{1, 0};
    Place tagPlace_;
    //! The element name of that start tag, as far as it is read yet.
    std::string tagName_;
    bool naming_ = false;
};

//! The file being parsed, as libxml2's input callbacks see it.
struct Source {
    std::FILE* file;
    StartTagGuard guard;
    //! The bytes read so far, and whether there were more than DOMDocument::kMaxFileBytes.
    std::uint64_t read = 0;
    bool tooLarge = false;
};

int ReadFile(void* context, char* buffer, int length) {
    auto* source = static_cast<Source*>(context);
    const std::size_t count = std::fread(buffer, 1, static_cast<std::size_t>(length), source->file);
    // Counted as read, too: a file may grow while it is read, or tell no size (/proc).
    source->read += count;
    if (source->read > DOMDocument::kMaxFileBytes) {
        source->tooLarge = true;
        return -1;
    }
    if ((count == 0 && std::ferror(source->file) != 0) || !source->guard.Feed(buffer, count)) {
        return -1;
    }
    return static_cast<int>(count);
}

int CloseFile(void* context) {
    return std::fclose(static_cast<Source*>(context)->file);
}

//! The reason for a file that holds more than DOMDocument::kMaxFileBytes.
std::string TooLarge() {
    static_assert(DOMDocument::kMaxFileBytes == 256 * 1024 * 1024);
    return "it is larger than " + platform::GroupedDigits(DOMDocument::kMaxFileBytes) +
           " bytes (256 MiB), the most that a description file may hold";
}

//! Why a file of `status` cannot be read as a description file, or "" when it can: it must be a
//! regular file (a device or a pipe may give bytes without end, and a pipe cannot be read twice,
//! as brindle-cli's check and then the run read the file) of at most kMaxFileBytes.
std::string Unreadable(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) {
        return "it is a directory";
    }
    if (!S_ISREG(status.st_mode)) {
        const char* kind = S_ISCHR(status.st_mode)    ? "a character device"
                           : S_ISBLK(status.st_mode)  ? "a block device"
                           : S_ISFIFO(status.st_mode) ? "a pipe"
                           : S_ISSOCK(status.st_mode) ? "a socket"
                                                      : "of an unknown kind";
        return std::string("it is not a regular file but ") + kind;
    }
    if (static_cast<std::uint64_t>(status.st_size) > DOMDocument::kMaxFileBytes) {
        return TooLarge();
    }
    return "";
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

// XML_PARSE_BIG_LINES: warnings name an element's line, also beyond line 65535.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_SAX1 | XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;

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

    // The file is opened here, not by libxml2, so that the path is never taken for a URL. It is
    // looked at before it is opened, as opening a pipe waits for its writer, and again after,
    // in case it was replaced in between.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        reason_ = Unreadable(status);
        if (!reason_.empty()) {
            return errorCode_;
        }
    }
    Source source{std::fopen(path.c_str(), "rbe"), {}};
    if (source.file == nullptr) {
        reason_ = errno == ENOENT ? "there is no such file"
                                  : std::string("it cannot be read: ") + std::strerror(errno);
        return errorCode_;
    }
    reason_ = ::fstat(::fileno(source.file), &status) != 0
                  ? std::string("it cannot be read: ") + std::strerror(errno)
                  : Unreadable(status);
    if (!reason_.empty()) {
        std::fclose(source.file);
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

    LoadState state;
    state.ordered = &orderedAttributes_;
    parser->_private = &state;
    int result = 0;
    {
        const ErrorCapture capture(state);
        result = xmlParseDocument(parser.get());
    }
    parser->_private = nullptr;

    const bool usable = state.refusal == 0 && result == 0 && parser->wellFormed != 0 &&
                        parser->nsWellFormed != 0 && parser->myDoc != nullptr &&
                        xmlDocGetRootElement(parser->myDoc) != nullptr;
    if (!usable) {
        orderedAttributes_.clear();
        if (source.tooLarge) {
            errorCode_ = kUnreadableFile;
            reason_ = TooLarge();
        } else if (source.guard.Exceeded()) {
            errorCode_ = kTooManyAttributes;
            reason_ = source.guard.Reason();
        } else if (state.refusal != 0) {
            errorCode_ = state.refusal;
            reason_ = state.refusalReason;
        } else {
            errorCode_ = parser->errNo != 0 ? parser->errNo : XML_ERR_INTERNAL_ERROR;
            const xmlError& error = parser->lastError;
            // libxml2 gives the same code to text that does not begin with markup.
            if (errorCode_ == XML_ERR_DOCUMENT_EMPTY && source.read == 0) {
                reason_ = "it is empty";
            } else if (!state.firstError.empty()) {
                reason_ = state.firstError;
            } else if (error.code != 0) {
                reason_ =
                    "not well-formed " + At({error.line, error.int2}) + ": " + MessageOf(error);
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
