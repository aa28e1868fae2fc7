#pragma once
// A parsed JSON document in two blocks, for the scene loader: every value is a 16-byte node in one
// array and every string's bytes sit in one pool. A 20,000-object scene as an nlohmann DOM is about
// a million separate allocations; read and freed, they cost more than the load itself, and more per
// object the larger the scene, as they outgrow the caches. Objects read as nlohmann's do: members
// in key order, a repeated key keeping its last value, numbers with the same types.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class JsonTree;

/// One value of a JsonTree; an empty view stands for "absent" (a member not found). Valid while
/// its tree lives.
class JsonView {
  public:
    JsonView() = default;
    explicit operator bool() const { return tree_ != nullptr; }

    bool isNull() const;
    bool isBool() const;
    bool isNumber() const;
    bool isInteger() const;   // a number written without a fraction or exponent
    bool isUnsigned() const;  // an integer of 0 or more (read as an unsigned one)
    bool isString() const;
    bool isArray() const;
    bool isObject() const;

    bool boolean() const;             // false unless a boolean
    std::string_view string() const;  // empty unless a string
    float asFloat() const;            // a number as nlohmann's get<float> gives it; 0 otherwise
    std::int64_t asInt64() const;     // an integer as nlohmann's get<std::int64_t> gives it; 0 otherwise
    std::uint64_t asUint64() const;   // an integer as nlohmann's get<std::uint64_t> gives it; 0 otherwise

    /// Elements of an array or members of an object; 0 for anything else.
    std::size_t size() const;
    JsonView operator[](std::size_t i) const;   // element i of an array
    std::string_view key(std::size_t i) const;  // member i of an object, in key order
    JsonView value(std::size_t i) const;
    JsonView find(std::string_view key) const;  // empty when absent or not an object

    /// The value as compact JSON text, as nlohmann's dump() writes it (for messages).
    std::string dump() const;
    /// The same value as an nlohmann DOM, for a whole file handed on to code that reads one.
    nlohmann::json toJson() const;

  private:
    friend class JsonTree;
    friend class JsonTreeBuilder;
    JsonView(const JsonTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    const JsonTree* tree_ = nullptr;
    std::uint32_t index_ = 0;
};

/// Takes the elements of a streamed array as the reader meets them (JsonTree::parsePlain).
class JsonStream {
  public:
    /// The member begins. One that appears again in its object begins again: the last one
    /// counts, as in any JSON object, so what the earlier one gave is to be dropped.
    virtual void begin() = 0;
    /// One element, valid during the call only.
    virtual void element(JsonView v) = 0;

  protected:
    ~JsonStream() = default;
};

class JsonTree {
  public:
    /// The fast reader for content files: UTF-8 text (checked as it is read) and every escape.
    /// Nothing for text it leaves to nlohmann's parser, which words the error: malformed UTF-8,
    /// a lone surrogate escape, integers beyond 64 bits, anything else malformed or nested deeper
    /// than `maxDepth`.
    static std::unique_ptr<JsonTree> parsePlain(std::string_view text, int maxDepth);
    /// As parsePlain, handing each element of the root object's array `member` to `into` as soon
    /// as it is read, while its part of the text is still in the cache (a scene's objects are built
    /// that way). The element is given back after the call, and the tree keeps a null in its
    /// place. A file the reader declines may have handed out some elements first.
    static std::unique_ptr<JsonTree> parsePlain(std::string_view text, int maxDepth, std::string_view member,
                                                JsonStream& into);
    static std::unique_ptr<JsonTree> fromJson(const nlohmann::json& j);

    JsonView root() const { return {this, root_}; }
    /// Copies `v`, from any tree, into this one: views of the copy stay valid as the tree grows,
    /// and many small values kept this way cost two blocks, not an allocation each.
    JsonView keepCopy(JsonView v);
    /// Gives back the room parsing reserved, for a tree that is kept; views taken before are lost.
    void compact() {
        nodes_.shrink_to_fit();
        pool_.shrink_to_fit();
    }

    enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

  private:
    friend class JsonView;
    friend class JsonTreeBuilder;
    struct Node {
        Kind kind = Kind::Null;
        // Characters of a string, elements of an array, members of an object.
        std::uint32_t count = 0;
        union {
            bool b;
            std::int64_t i;
            std::uint64_t u;
            double d;
            // A string's offset in the pool; an array's first element, or an object's first key
            // (keys and values alternate), in the node array.
            std::uint64_t at = 0;
        };
    };
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::string_view text(const Node& n) const { return {pool_.data() + n.at, n.count}; }

    std::vector<Node> nodes_;
    std::string pool_;
    std::uint32_t root_ = 0;
};

}  // namespace engine
