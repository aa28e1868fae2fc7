#include "engine/scene_files/json_tree.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <system_error>

namespace engine {

// Containers are built on one scratch stack: a value's children are pushed as they are read and,
// when it closes, moved to the node array together, so every container's children lie side by
// side and nothing is allocated per container.
class JsonTreeBuilder {
  public:
    using Kind = JsonTree::Kind;
    using Node = JsonTree::Node;

    explicit JsonTreeBuilder(JsonTree& tree) : tree_(tree) {}

    // Children of the container opened at scratch position `start`, moved out of the scratch.
    Node close(Kind kind, std::size_t start) {
        Node n;
        n.kind = kind;
        // Children that are containers have closed already, so their contents sit earlier in the
        // array. For [1, [2, 3]] the inner array puts 2 and 3 at nodes 0 and 1, the outer one puts
        // 1 and the inner array's node at 2 and 3, and finish puts the root at 4.
        n.at = tree_.nodes_.size();
        std::size_t items = stack_.size() - start;
        if (kind == Kind::Object) {
            // An object has two scratch entries per member, and its count is in members.
            items /= 2;
            if (!sortedAndUnique(start, items)) {
                sortMembers(start, items);
                // Counted again because sortMembers drops repeated keys from the scratch.
                items = (stack_.size() - start) / 2;
            }
        }
        n.count = std::uint32_t(items);
        tree_.nodes_.insert(tree_.nodes_.end(), stack_.begin() + std::ptrdiff_t(start), stack_.end());
        stack_.resize(start);
        return n;
    }

    Node string(std::string_view s) {
        Node n;
        n.kind = Kind::String;
        // An offset rather than a pointer, because the pool may move its bytes when it grows.
        n.at = tree_.pool_.size();
        n.count = std::uint32_t(s.size());
        tree_.pool_ += s;
        return n;
    }

    // The root has no parent to place it in the node array, so it is added last and its index
    // recorded.
    void finish(const Node& root) {
        tree_.nodes_.push_back(root);
        tree_.root_ = std::uint32_t(tree_.nodes_.size() - 1);
    }

    Node fromJson(const nlohmann::json& j) {
        Node n;
        switch (j.type()) {
            case nlohmann::json::value_t::object: {
                const std::size_t start = stack_.size();
                // nlohmann::json keeps object keys sorted and unique, so close normally has
                // nothing to reorder here.
                for (auto& [k, v] : j.items()) {
                    stack_.push_back(string(k));
                    // Nested containers shrink the scratch back to where they began, so the value
                    // lands right after its key.
                    Node child = fromJson(v);
                    stack_.push_back(child);
                }
                return close(Kind::Object, start);
            }
            case nlohmann::json::value_t::array: {
                const std::size_t start = stack_.size();
                for (auto& v : j) {
                    Node child = fromJson(v);
                    stack_.push_back(child);
                }
                return close(Kind::Array, start);
            }
            case nlohmann::json::value_t::string:
                return string(j.get_ref<const std::string&>());
            case nlohmann::json::value_t::boolean:
                n.kind = Kind::Bool;
                n.b = j.get<bool>();
                return n;
            case nlohmann::json::value_t::number_integer:
                n.kind = Kind::Int;
                n.i = j.get<std::int64_t>();
                return n;
            case nlohmann::json::value_t::number_unsigned:
                n.kind = Kind::Uint;
                n.u = j.get<std::uint64_t>();
                return n;
            case nlohmann::json::value_t::number_float:
                n.kind = Kind::Double;
                n.d = j.get<double>();
                return n;
            default:
                return n;
        }
    }

    // A value of another tree, children and strings included.
    Node copyOf(JsonView v) {
        // The offsets in `from` are meaningful in the source tree alone. Strings and containers
        // are therefore rebuilt in this one, while numbers, booleans and null hold their value in
        // the node and are copied as they are.
        const Node from = v.tree_->node(v.index_);
        switch (from.kind) {
            case Kind::String:
                return string(v.tree_->text(from));
            case Kind::Array:
            case Kind::Object: {
                const std::size_t start = stack_.size();
                for (std::size_t i = 0; i < from.count; ++i) {
                    if (from.kind == Kind::Object) stack_.push_back(string(v.key(i)));
                    Node child = copyOf(from.kind == Kind::Object ? v.value(i) : v[i]);
                    stack_.push_back(child);
                }
                return close(from.kind, start);
            }
            default:
                return from;
        }
    }

    // Keeps `n` in the node array at once, and views it there.
    JsonView keep(const Node& n) {
        // A node on the scratch stack has no index in the tree, so no view could name it. The
        // children must already be in the node array, as close leaves them.
        tree_.nodes_.push_back(n);
        return {&tree_, std::uint32_t(tree_.nodes_.size() - 1)};
    }

  protected:
    std::string& pool() { return tree_.pool_; }
    std::string_view textOf(const Node& n) const { return tree_.text(n); }
    std::size_t nodeCount() const { return tree_.nodes_.size(); }
    // Drops every node and string added since the counts given.
    void giveBack(std::size_t nodes, std::size_t strings) {
        // Views of anything added after the counts were taken are dead from here on.
        tree_.nodes_.resize(nodes);
        tree_.pool_.resize(strings);
    }
    std::vector<Node> stack_;
    JsonTree& tree_;

  private:
    std::string_view keyAt(std::size_t i) const { return tree_.text(stack_[i]); }

    bool sortedAndUnique(std::size_t start, std::size_t members) const {
        // The strict comparison makes equal neighbours fail too, so repeated keys also lead to
        // sortMembers. Objects with no member or one pass without a comparison.
        for (std::size_t m = 1; m < members; ++m)
            if (!(keyAt(start + 2 * (m - 1)) < keyAt(start + 2 * m))) return false;
        return true;
    }

    // Into key order; of a repeated key, the last one read is kept.
    void sortMembers(std::size_t start, std::size_t members) {
        // Sorts member numbers rather than nodes, which keeps each value with its key. The sort
        // must be stable: equal keys stay in reading order, so the last of a run is the last one
        // read.
        std::vector<std::size_t> order(members);
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return keyAt(start + 2 * a) < keyAt(start + 2 * b);
        });
        std::vector<Node> sorted;
        sorted.reserve(2 * members);
        for (std::size_t k = 0; k < order.size(); ++k) {
            // Skips a member when the next has the same key. For {"b": 1, "a": 2, "b": 3} the
            // order is 1, 0, 2; member 0 is skipped, leaving a = 2 and b = 3. The dropped key's
            // text stays in the pool.
            if (k + 1 < order.size() && keyAt(start + 2 * order[k]) == keyAt(start + 2 * order[k + 1]))
                continue;
            sorted.push_back(stack_[start + 2 * order[k]]);
            sorted.push_back(stack_[start + 2 * order[k] + 1]);
        }
        stack_.resize(start);
        stack_.insert(stack_.end(), sorted.begin(), sorted.end());
    }
};

namespace {

// The length of the well-formed UTF-8 sequence at `p` (its lead byte at or above 0x80), or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF, as nlohmann's reader checks.
std::size_t utf8SequenceAt(const char* p, const char* end) {
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return p + i < end && b(i) >= lo && b(i) <= hi;
    };
    const unsigned c = b(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Room for every node of `text` at once, so the array is never copied while it fills: content
// files take 5 to 7 bytes a node (pages reserved beyond what is used are never touched).
std::size_t nodesFor(std::string_view text) { return text.size() / 4 + 16; }

// Numbers are read as nlohmann reads them (integers signed when negative, unsigned otherwise, the
// rest as doubles, rounded the same); anything it would word an error for is declined.
class PlainParser : JsonTreeBuilder {
  public:
    PlainParser(JsonTree& tree, std::string_view text, int maxDepth)
        : JsonTreeBuilder(tree), p_(text.data()), end_(text.data() + text.size()), max_(maxDepth) {}

    // Elements of the root's array `member` go to `into` as they are read.
    void stream(std::string_view member, JsonStream& into) {
        streamMember_ = member;
        into_ = &into;
    }

    bool parse() {
        // A byte-order mark before the document is skipped, as nlohmann's reader does.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
        Node root;
        if (!value(root, 0)) return false;
        skipSpace();
        if (p_ != end_) return false;
        finish(root);
        return true;
    }

  private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool literal(std::string_view word) {
        // The length is tested first so the view cannot reach past the end. What follows the word
        // is left to the caller: "nullx" fails because container wants a comma or a bracket there,
        // and parse wants the end.
        if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    bool string(Node& out) {
        ++p_;  // the opening quote
        std::string& pool = this->pool();
        out.kind = Kind::String;
        out.at = pool.size();
        while (true) {
            // Plain bytes and whole UTF-8 sequences are copied as they stand, in one run.
            const char* start = p_;
            while (p_ != end_) {
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                    ++p_;
                } else if (c >= 0x80) {
                    const std::size_t n = utf8SequenceAt(p_, end_);
                    if (n == 0) return false;  // malformed UTF-8: nlohmann's reader words it
                    p_ += n;
                } else {
                    break;
                }
            }
            pool.append(start, std::size_t(p_ - start));
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                out.count = std::uint32_t(pool.size() - out.at);
                return true;
            }
            if (c != '\\' || !escape(pool)) return false;  // a control character, or a bad escape
        }
    }

    // The escape whose backslash is at p_, appended to `pool` and stepped past.
    bool escape(std::string& pool) {
        if (++p_ == end_) return false;
        char e = 0;
        switch (*p_) {
            case '"':
            case '\\':
            case '/':
                e = *p_;
                break;
            case 'b':
                e = '\b';
                break;
            case 'f':
                e = '\f';
                break;
            case 'n':
                e = '\n';
                break;
            case 'r':
                e = '\r';
                break;
            case 't':
                e = '\t';
                break;
            case 'u':
                return escapedCodePoint(pool);
            default:
                return false;
        }
        pool += e;
        ++p_;
        return true;
    }

    // The four hex digits after the 'u' at p_, stepping past them; -1 when they are not hex.
    long hex4() {
        if (end_ - p_ < 5) return -1;
        long v = 0;
        for (int i = 1; i <= 4; ++i) {
            const char h = p_[i];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        p_ += 5;
        return v;
    }

    // A \u escape (p_ on its 'u'), a surrogate pair as one, appended as UTF-8. A lone surrogate
    // is declined, as nlohmann's reader refuses it.
    bool escapedCodePoint(std::string& pool) {
        long cp = hex4();
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            ++p_;
            const long low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(pool, char32_t(cp));
        return true;
    }

    bool number(Node& out) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return false;
        // A leading zero stands alone: for 012 the number ends after 0, and the caller then
        // declines the 1.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return false;
        }
        bool isFloat = false;
        if (p_ != end_ && *p_ == '.') {
            isFloat = true;
            ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            // JSON wants a digit after the point, so "1." is declined here, just as "1e" is below.
            if (p_ == digits) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            isFloat = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == digits) return false;
        }
        if (isFloat) {
            auto [at, ec] = std::from_chars(start, p_, out.d);
            // Values a double cannot hold, such as 1e999, are declined so that the slower parser
            // can word the error.
            if (ec != std::errc() || at != p_ || !std::isfinite(out.d)) return false;
            out.kind = Kind::Double;
        } else if (*start == '-') {
            auto [at, ec] = std::from_chars(start, p_, out.i);
            if (ec != std::errc() || at != p_) return false;
            out.kind = Kind::Int;
        } else {
            // Without a minus sign the whole unsigned range is available: 18446744073709551615 is
            // read exactly, and one more is declined.
            auto [at, ec] = std::from_chars(start, p_, out.u);
            if (ec != std::errc() || at != p_) return false;
            out.kind = Kind::Uint;
        }
        return true;
    }

    // An object's members or an array's elements, from its opening bracket to its closing one.
    bool container(Node& out, int depth, Kind kind, bool streamed) {
        if (depth + 1 > max_) return false;
        const char closing = kind == Kind::Object ? '}' : ']';
        ++p_;
        const std::size_t start = stack_.size();
        skipSpace();
        bool more = p_ == end_ || *p_ != closing;
        if (!more) ++p_;
        while (more) {
            Node v;
            if (kind == Kind::Object) {
                skipSpace();
                Node key;
                if (p_ == end_ || *p_ != '"' || !string(key)) return false;
                skipSpace();
                if (p_ == end_ || *p_ != ':') return false;
                ++p_;
                const bool member = into_ && depth == 0 && textOf(key) == streamMember_;
                if (member) into_->begin();
                if (!value(v, depth + 1, member)) return false;
                stack_.push_back(key);
                stack_.push_back(v);
            } else {
                if (!streamed) {
                    if (!value(v, depth + 1)) return false;
                    stack_.push_back(v);
                } else {
                    // Once handed out, the element's nodes and strings are given back: the tree
                    // stays the size of one element, in the cache, however long the list.
                    const std::size_t nodes = nodeCount(), strings = pool().size();
                    if (!value(v, depth + 1)) return false;
                    into_->element(keep(v));
                    giveBack(nodes, strings);
                    stack_.push_back(Node{});
                }
            }
            skipSpace();
            if (p_ == end_ || (*p_ != ',' && *p_ != closing)) return false;
            more = *p_++ == ',';
        }
        out = close(kind, start);
        return true;
    }

    bool value(Node& out, int depth, bool streamed = false) {
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                // Streaming applies to arrays; if the chosen member holds an object, it is read
                // whole and the callback is not called for it.
                return container(out, depth, Kind::Object, false);
            case '[':
                return container(out, depth, Kind::Array, streamed);
            case '"':
                return string(out);
            case 't':
                out.kind = Kind::Bool;
                out.b = true;
                return literal("true");
            case 'f':
                out.kind = Kind::Bool;
                out.b = false;
                return literal("false");
            case 'n':
                out.kind = Kind::Null;
                return literal("null");
            default:
                // Takes any other first character too; number declines what is not a digit or a
                // minus sign.
                return number(out);
        }
    }

    const char* p_;
    const char* end_;
    int max_;
    std::string_view streamMember_;
    JsonStream* into_ = nullptr;
};

}  // namespace

std::unique_ptr<JsonTree> JsonTree::parsePlain(std::string_view text, int maxDepth) {
    auto tree = std::make_unique<JsonTree>();
    // Read whole: room for all of it at once (a streamed tree holds one element at a time).
    // Every string's bytes are at most its text's.
    tree->nodes_.reserve(nodesFor(text));
    tree->pool_.reserve(text.size());
    PlainParser parser(*tree, text, maxDepth);
    if (!parser.parse()) return nullptr;
    return tree;
}

std::unique_ptr<JsonTree> JsonTree::parsePlain(std::string_view text, int maxDepth, std::string_view member,
                                               JsonStream& into) {
    auto tree = std::make_unique<JsonTree>();
    PlainParser parser(*tree, text, maxDepth);
    parser.stream(member, into);
    if (!parser.parse()) return nullptr;
    return tree;
}

std::unique_ptr<JsonTree> JsonTree::fromJson(const nlohmann::json& j) {
    auto tree = std::make_unique<JsonTree>();
    JsonTreeBuilder b(*tree);
    // The descendants are laid out first and the root goes after them.
    b.finish(b.fromJson(j));
    return tree;
}

JsonView JsonTree::keepCopy(JsonView v) {
    // An empty view is handed back as it is. A view holds a tree and an index, not an address,
    // which is why growth does not disturb it.
    if (!v || v.tree_ == this) return v;  // already here, and valid as the tree grows
    JsonTreeBuilder b(*this);
    return b.keep(b.copyOf(v));
}

// --- views

using Kind = JsonTree::Kind;

bool JsonView::isNull() const { return tree_ && tree_->node(index_).kind == Kind::Null; }
bool JsonView::isBool() const { return tree_ && tree_->node(index_).kind == Kind::Bool; }
bool JsonView::isNumber() const {
    if (!tree_) return false;
    Kind k = tree_->node(index_).kind;
    return k == Kind::Int || k == Kind::Uint || k == Kind::Double;
}
bool JsonView::isInteger() const {
    if (!tree_) return false;
    Kind k = tree_->node(index_).kind;
    return k == Kind::Int || k == Kind::Uint;
}
bool JsonView::isUnsigned() const { return tree_ && tree_->node(index_).kind == Kind::Uint; }
bool JsonView::isString() const { return tree_ && tree_->node(index_).kind == Kind::String; }
bool JsonView::isArray() const { return tree_ && tree_->node(index_).kind == Kind::Array; }
bool JsonView::isObject() const { return tree_ && tree_->node(index_).kind == Kind::Object; }

bool JsonView::boolean() const { return isBool() && tree_->node(index_).b; }

// Empty for anything but a string. The result points into the tree's pool, so adding strings to
// that tree, for example through keepCopy, can leave it dangling, whereas the JsonView itself
// stays valid.
std::string_view JsonView::string() const {
    return isString() ? tree_->text(tree_->node(index_)) : std::string_view();
}

// Gives 0 for an empty view or a value that is not a number; call isNumber first where a real 0
// must be told apart.
float JsonView::asFloat() const {
    if (!tree_) return 0;
    const auto& n = tree_->node(index_);
    switch (n.kind) {
        case Kind::Int:
            return static_cast<float>(n.i);
        case Kind::Uint:
            return static_cast<float>(n.u);
        case Kind::Double:
            return static_cast<float>(n.d);
        default:
            return 0;
    }
}

std::int64_t JsonView::asInt64() const {
    if (!isInteger()) return 0;
    const auto& n = tree_->node(index_);
    return n.kind == Kind::Int ? n.i : static_cast<std::int64_t>(n.u);
}

std::uint64_t JsonView::asUint64() const {
    if (!isInteger()) return 0;
    const auto& n = tree_->node(index_);
    return n.kind == Kind::Uint ? n.u : static_cast<std::uint64_t>(n.i);
}

// Elements for an array, members for an object, and 0 for anything else, so a loop up to size()
// needs no type test.
std::size_t JsonView::size() const { return isArray() || isObject() ? tree_->node(index_).count : 0; }

// For arrays, with `i` below size(); neither is checked. On an object it would count keys and
// values as separate items.
JsonView JsonView::operator[](std::size_t i) const {
    return {tree_, std::uint32_t(tree_->node(index_).at + i)};
}

// Members take two nodes each: if they begin at node 10, member 1 has its key at 12 and its value
// at 13. The view must be an object and `i` below size().
std::string_view JsonView::key(std::size_t i) const {
    return tree_->text(tree_->node(std::uint32_t(tree_->node(index_).at + 2 * i)));
}

JsonView JsonView::value(std::size_t i) const {
    return {tree_, std::uint32_t(tree_->node(index_).at + 2 * i + 1)};
}

// Returns an empty view when the key is missing or this is not an object, so lookups can be
// chained: find("a").find("b") is empty if either step fails.
JsonView JsonView::find(std::string_view key) const {
    if (!isObject()) return {};
    // Objects in content files have a handful of members: a scan beats a search.
    const auto& n = tree_->node(index_);
    for (std::uint32_t m = 0; m < n.count; ++m)
        if (tree_->text(tree_->node(std::uint32_t(n.at + 2 * m))) == key)
            return {tree_, std::uint32_t(n.at + 2 * m + 1)};
    return {};
}

std::string JsonView::dump() const {
    if (!tree_) return "null";
    const auto& n = tree_->node(index_);
    switch (n.kind) {
        case Kind::Array: {
            std::string out = "[";
            for (std::size_t i = 0; i < n.count; ++i) out += (i ? "," : "") + (*this)[i].dump();
            return out + "]";
        }
        case Kind::Object: {
            std::string out = "{";
            for (std::size_t i = 0; i < n.count; ++i)
                out += (i ? "," : "") + nlohmann::json(key(i)).dump() + ":" + value(i).dump();
            return out + "}";
        }
        default:
            // One value: nlohmann's own writer, so numbers and escapes read as it writes them.
            return toJson().dump();
    }
}

nlohmann::json JsonView::toJson() const {
    // An empty view turns into JSON null, so the difference between missing and null is lost in
    // the result.
    if (!tree_) return nullptr;
    const auto& n = tree_->node(index_);
    switch (n.kind) {
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            return n.b;
        case Kind::Int:
            return n.i;
        case Kind::Uint:
            return n.u;
        case Kind::Double:
            return n.d;
        case Kind::String:
            return std::string(tree_->text(n));
        case Kind::Array: {
            nlohmann::json a = nlohmann::json::array();
            // Works on the underlying vector so that its room can be reserved once.
            auto& v = a.get_ref<nlohmann::json::array_t&>();
            v.reserve(n.count);
            for (std::size_t i = 0; i < n.count; ++i) v.push_back((*this)[i].toJson());
            return a;
        }
        case Kind::Object: {
            nlohmann::json o = nlohmann::json::object();
            auto& m = o.get_ref<nlohmann::json::object_t&>();
            // Members are stored in key order without repeats, so each belongs at the end of the
            // map. The hint makes the insertion constant time instead of a search.
            for (std::size_t i = 0; i < n.count; ++i) m.emplace_hint(m.end(), key(i), value(i).toJson());
            return o;
        }
    }
    return nullptr;
}

}  // namespace engine
