#include "platform/contacts/Person.h"
#include "platform/contacts/VCard.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// vCard files come from any address book: reading never crashes, and every
// person read writes back as a card that reads again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = contacts::parseVCards(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& card : result.cards) {
        std::vector<std::string> problems;
        if (auto person = contacts::Person::fromCard(card, problems)) {
            person->beginEditing();
            person->setFirstName("Changed");
            std::string text = person->cardText(&card);
            if (contacts::parseVCards(text).cards.empty())
                __builtin_trap();
        }
    }
    return 0;
}
