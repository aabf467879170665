/*
 * Selects the registry reader for the process and implements an in-memory registry. Its keys are
 * trees of nodes: set-up calls create paths in them, and open walks the same paths and hands out
 * numeric handles for the later lookups. A handle maps to a raw node pointer, which stays valid
 * because nodes are not removed while the registry lives.
 */
#include "platform/registry.h"

#include <algorithm>

namespace quillbrook::registry {

namespace {

// Returned by reference so that set_reader can replace it. Access is not locked, so install a
// reader before other threads ask for one.
std::shared_ptr<Reader>& installed() {
    static std::shared_ptr<Reader> reader;
    return reader;
}

// Only A to Z are folded; other bytes, including those of UTF-8 letters, must match exactly. The
// size check comes first because std::equal would otherwise read past a shorter `b`.
bool same_name(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Empty parts are dropped, so doubled, leading or trailing separators do no harm. An empty path
// gives no parts and therefore names the root itself.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        // For "A\B", `start` goes 0, 2, 4, and 4 is past the size of 3, which ends the loop.
        start = end + 1;
    }
    return parts;
}

constexpr std::uint32_t kViewFlags = kWow64_64Key | kWow64_32Key;

}  // namespace

#ifdef _WIN32
Reader* system_reader();  // registry_windows.cpp
#endif

Reader* reader() {
#ifdef _WIN32
    if (Reader* test = installed().get()) return test;
    return system_reader();
#else
    // No platform registry on this system: only an installed reader counts.
    return installed().get();
#endif
}

void set_reader(std::shared_ptr<Reader> reader) {
    // Drops the earlier reader, so a raw pointer got from reader() may dangle after this.
    installed() = std::move(reader);
}

Value Value::number(std::uint32_t n) {
    std::string bytes;
    // Lowest byte first, as the system stores it: 258 becomes the bytes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return {kTypeNumber, bytes};
}

Value Value::text_list(const std::vector<std::string>& items) {
    std::string bytes;
    for (const auto& item : items) {
        bytes += item;
        bytes.push_back('\0');
    }
    // An extra NUL ends the list: "a" and "b" are stored as a, NUL, b, NUL, NUL.
    bytes.push_back('\0');
    return {kTypeTextList, bytes};
}

// Vectors keep the order of insertion, which sub_key exposes by index. Children are held by
// pointer so that a node keeps its address when the vector grows; handles_ depends on that.
struct MemoryRegistry::Node {
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> children;
    std::vector<std::pair<std::string, Value>> values;
    bool refused = false;

    Node* child(std::string_view name) {
        for (auto& [n, node] : children)
            if (same_name(n, name)) return node.get();
        return nullptr;
    }
};

MemoryRegistry::MemoryRegistry()
    : machine64_(std::make_unique<Node>()),
      machine32_(std::make_unique<Node>()),
      user_(std::make_unique<Node>()) {}

// Defined here because destroying the trees needs the complete Node type.
MemoryRegistry::~MemoryRegistry() = default;

MemoryRegistry::Node& MemoryRegistry::tree(Root root, View view) {
    if (root == Root::current_user) return *user_;
    return view == View::bits32 ? *machine32_ : *machine64_;
}

// Existing keys are matched without regard to case and keep the spelling they were created with.
MemoryRegistry::Node& MemoryRegistry::make_path(Root root, View view, const std::string& path) {
    Node* node = &tree(root, view);
    for (const auto& part : split_path(path)) {
        Node* next = node->child(part);
        if (next == nullptr) {
            node->children.emplace_back(part, std::make_unique<Node>());
            next = node->children.back().second.get();
        }
        node = next;
    }
    return *node;
}

void MemoryRegistry::set(Root root, View view, const std::string& path, const std::string& name,
                         Value value) {
    Node& node = make_path(root, view, path);
    for (auto& [n, v] : node.values) {
        if (same_name(n, name)) {
            // A replaced value keeps its position and the spelling of its first name.
            v = std::move(value);
            return;
        }
    }
    node.values.emplace_back(name, std::move(value));
}

void MemoryRegistry::add_key(Root root, View view, const std::string& path) {
    make_path(root, view, path);
}

void MemoryRegistry::refuse_root(Root root, std::uint32_t view_flag) {
    // Masked like the flag that open compares it with. The match is exact, so refusing 0 does not
    // refuse kWow64_64Key, although both lead to the same tree.
    refused_roots_.emplace_back(root, view_flag & kViewFlags);
}

void MemoryRegistry::refuse_key(Root root, View view, const std::string& path) {
    make_path(root, view, path).refused = true;
}

// Only the key being opened is checked, so a path that runs through a refused key can still reach
// the keys below it. Handles count up from 1 and are not reused after closing, and opening a key
// twice gives two handles to close.
std::optional<Key> MemoryRegistry::hand_out(Node& node) {
    if (node.refused) return std::nullopt;
    Key key = next_key_++;
    handles_.emplace(key, &node);
    return key;
}

std::optional<Key> MemoryRegistry::open(Root root, const std::string& path, std::uint32_t access) {
    ++calls_.open;
    const std::uint32_t view_flag = access & kViewFlags;
    for (const auto& [r, flag] : refused_roots_)
        if (r == root && flag == view_flag) return std::nullopt;
    // Anything but the 32-bit flag alone, including no flag or both, selects the 64-bit tree.
    Node* node = &tree(root, view_flag == kWow64_32Key ? View::bits32 : View::bits64);
    for (const auto& part : split_path(path)) {
        node = node->child(part);
        if (node == nullptr) return std::nullopt;
    }
    return hand_out(*node);
}

// The access mask is ignored: the search starts at the parent's node and so stays in the view that
// the parent was opened in.
std::optional<Key> MemoryRegistry::open(Key parent, const std::string& name, std::uint32_t) {
    ++calls_.open;
    auto it = handles_.find(parent);
    if (it == handles_.end()) return std::nullopt;
    Node* node = it->second;
    for (const auto& part : split_path(name)) {
        node = node->child(part);
        if (node == nullptr) return std::nullopt;
    }
    return hand_out(*node);
}

std::optional<std::string> MemoryRegistry::sub_key(Key key, std::uint32_t index) {
    ++calls_.sub_key;
    auto it = handles_.find(key);
    if (it == handles_.end() || index >= it->second->children.size()) return std::nullopt;
    return it->second->children[index].first;
}

std::optional<Value> MemoryRegistry::value(Key key, const std::string& name) {
    ++calls_.value;
    auto it = handles_.find(key);
    if (it == handles_.end()) return std::nullopt;
    for (const auto& [n, v] : it->second->values)
        if (same_name(n, name)) return v;
    return std::nullopt;
}

bool MemoryRegistry::close(Key key) {
    ++calls_.close;
    // Closing a handle a second time returns false but is still counted as a call.
    return handles_.erase(key) > 0;
}

}  // namespace quillbrook::registry
