#pragma once
// Read-only access to the Windows registry, as much of it as the ZDSR output's
// search for its installation uses: open a key under a root in a view, list its
// sub-keys by index, read a named value with its type, close. A platform
// without a registry has no reader at all; tests install an in-memory one.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbrook::registry {

enum class Root { local_machine, current_user };

// Access masks, with the system's values (combined by bitwise or).
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kWow64_64Key = 0x0100;
inline constexpr std::uint32_t kWow64_32Key = 0x0200;

// Value types, with the system's numbers.
inline constexpr std::uint32_t kTypeText = 1;         // REG_SZ
inline constexpr std::uint32_t kTypeExpandText = 2;   // REG_EXPAND_SZ (read unexpanded)
inline constexpr std::uint32_t kTypeBinary = 3;       // REG_BINARY
inline constexpr std::uint32_t kTypeNumber = 4;       // REG_DWORD
inline constexpr std::uint32_t kTypeTextList = 7;     // REG_MULTI_SZ
inline constexpr std::uint32_t kTypeLongNumber = 11;  // REG_QWORD

struct Value {
    std::uint32_t type = kTypeText;
    // UTF-8 for the two text types; the raw stored bytes for every other type.
    std::string data;

    bool is_text() const { return type == kTypeText || type == kTypeExpandText; }

    static Value text(std::string s) { return {kTypeText, std::move(s)}; }
    static Value number(std::uint32_t n);
    static Value text_list(const std::vector<std::string>& items);
    static Value binary(std::string bytes) { return {kTypeBinary, std::move(bytes)}; }
};

// An open key; meaningful only to the reader that opened it.
using Key = std::uintptr_t;

// Every operation reports failure as nothing (or false), never by raising.
class Reader {
  public:
    virtual ~Reader() = default;
    // Opens `path` (components separated by "\") under a root. `access` is
    // kKeyRead, possibly with one view flag.
    virtual std::optional<Key> open(Root root, const std::string& path, std::uint32_t access) = 0;
    // Opens the direct sub-key `name` of an open key.
    virtual std::optional<Key> open(Key parent, const std::string& name, std::uint32_t access) = 0;
    // The name of the sub-key at `index` (from 0); nothing at the first index
    // the system refuses, normally the one past the last sub-key.
    virtual std::optional<std::string> sub_key(Key key, std::uint32_t index) = 0;
    virtual std::optional<Value> value(Key key, const std::string& name) = 0;
    // False when the key was not open.
    virtual bool close(Key key) = 0;
};

// The registry this process reads: the one a test installed, else the
// system's; null on a platform that has no registry (Linux).
Reader* reader();

// Tests only: install a reader (nullptr restores the system's).
void set_reader(std::shared_ptr<Reader> reader);

// An in-memory registry. Sub-keys and values keep the order in which they were
// added; names compare without regard to ASCII case, as the system's do.
// Under HKEY_LOCAL_MACHINE the 64-bit and 32-bit views are separate trees and
// the default view is the 64-bit one (a 64-bit program); under
// HKEY_CURRENT_USER all views share one tree.
class MemoryRegistry : public Reader {
  public:
    enum class View { bits64, bits32 };

    MemoryRegistry();
    ~MemoryRegistry() override;

    // Creates the key (and its parents) and sets one value in it.
    void set(Root root, View view, const std::string& path, const std::string& name, Value value);
    // Creates the key (and its parents) without values.
    void add_key(Root root, View view, const std::string& path);
    // Every open under this root with exactly this view flag (0, kWow64_64Key
    // or kWow64_32Key) fails, as for a hive the program may not read.
    void refuse_root(Root root, std::uint32_t view_flag);
    // Opening this key fails in that view; its parent still lists it.
    void refuse_key(Root root, View view, const std::string& path);

    std::optional<Key> open(Root root, const std::string& path, std::uint32_t access) override;
    std::optional<Key> open(Key parent, const std::string& name, std::uint32_t access) override;
    std::optional<std::string> sub_key(Key key, std::uint32_t index) override;
    std::optional<Value> value(Key key, const std::string& name) override;
    bool close(Key key) override;

    // How often each operation was called (successful or not).
    struct Calls {
        int open = 0;
        int sub_key = 0;
        int value = 0;
        int close = 0;
        int total() const { return open + sub_key + value + close; }
    };
    const Calls& calls() const { return calls_; }
    // Keys opened and not yet closed.
    std::size_t open_keys() const { return handles_.size(); }

  private:
    struct Node;
    Node& tree(Root root, View view);
    Node& make_path(Root root, View view, const std::string& path);
    std::optional<Key> hand_out(Node& node);

    std::unique_ptr<Node> machine64_, machine32_, user_;
    std::vector<std::pair<Root, std::uint32_t>> refused_roots_;
    std::map<Key, Node*> handles_;
    Key next_key_ = 1;
    Calls calls_;
};

}  // namespace quillbrook::registry
