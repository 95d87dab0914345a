#pragma once

#include "kinlink/src/JSON/KLJsonWriter.h"
#include "kinlink/src/KLGraphItem.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinlink {

// What a message name means to a graph object: a read of the key of the same
// name ("first_name"), a write ("setFirst_name:" writes "first_name"), or neither.
enum class KLGraphObjectImplType { None = 0, Getter = 1, Setter = 2 };

// A proxy over a JSON object that behaves as a mutable dictionary. It keeps
// its own shallow copy of the dictionary it wraps; nested objects and arrays
// become proxies on first read, and that proxy then stands in the dictionary,
// so later reads give the same one. Keys keep their order.
class KLGraphObject : public KLJsonProxy, public std::enable_shared_from_this<KLGraphObject> {
public:
    // A proxy over a new empty dictionary.
    static std::shared_ptr<KLGraphObject> graphObject();
    // A dictionary gives a new object proxy, an array a new array proxy, a
    // proxy itself; anything else comes back unchanged.
    static KLGraphItem graphObjectWrappingObject(const KLGraphItem& item);
    static KLGraphItem graphObjectWrappingDictionary(const KLGraphItem& item) {
        return graphObjectWrappingObject(item);
    }
    static std::shared_ptr<KLGraphObject> wrappingDictionary(const fnd::Dictionary& dictionary);
    // The same non-null proxy, or both with equal string "id"s.
    static bool isGraphObjectID(const KLGraphItem& a, const KLGraphItem& b);

    static KLGraphObjectImplType inferredImplTypeForSelector(std::string_view selector);
    // The key a getter or setter message reads or writes; empty for others.
    static std::string keyForSelector(std::string_view selector);

    explicit KLGraphObject(const fnd::Dictionary& dictionary);

    std::size_t count() const { return entries_.size(); }
    // The value (wrapped on first read); a null value when absent.
    KLGraphItem objectForKey(std::string_view key);
    // The keys in order; every value is wrapped first.
    std::vector<std::string> keyEnumerator();
    void setObject(KLGraphItem value, std::string key);
    void removeObjectForKey(std::string_view key);

    // Message-style access: every message without an argument is answered
    // (an absent key reads as null); "setName:" writes "name".
    bool respondsToSelector(std::string_view selector) const;
    // Reads for a getter, writes `argument` for a setter; any other message
    // is a fault of the caller and ends the process.
    KLGraphItem perform(std::string_view selector, KLGraphItem argument = {});

    // The dictionary this proxy stands for, nested proxies included.
    fnd::Dictionary jsonObject() const;
    fnd::Value proxyForJson() const override { return jsonObject(); }

private:
    KLGraphItem* find(std::string_view key);

    std::vector<std::pair<std::string, KLGraphItem>> entries_;
};

} // namespace kinlink
