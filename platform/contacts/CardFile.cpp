/*
 * Reads card files into people and groups, and keeps a set of card files sorted by path.
 * parseCardFile digests a file's bytes, decodes UTF-16 when needed, and parses the vCards into a
 * result each thread reuses. It then turns each card into a group, or into a person carrying its
 * place in the file. Problems are logged and added to atomic counters that takeReadingShortfall
 * hands out and resets. CardFiles holds one shared CardFile per path in path order, which put,
 * position and find need for their binary searches. CardPeople keeps a first person inline and
 * moves to a vector from the second on.
 */
#include "platform/contacts/CardFile.h"

#include "platform/contacts/Digest.h"
#include "platform/contacts/VCard.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>

namespace contacts {

namespace {
// The most cards whose room a thread keeps from one file to the next.
constexpr std::size_t kKeptCards = 64;
} // namespace

// Hidden names (a leading dot) are refused before the extension is looked at, so ".vcf" fails here
// and "a.VCF" passes.
bool isCardFileName(std::string_view fileName) {
    if (fileName.empty() || fileName[0] == '.')
        return false;
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    // The extension keeps its dot and is taken from the last dot, so "card.vcf.bak" gives ".bak"
    // and is refused.
    const std::string_view ext = fileName.substr(dot);
    return fnd::equalsIgnoringAsciiCase(ext, ".vcf") || fnd::equalsIgnoringAsciiCase(ext, ".vcard");
}

bool isCardFileName(const std::filesystem::path& name) {
    return isCardFileName(std::string_view(name.filename().native()));
}

// The vector is copied, not shared, so two CardPeople never hold the same one.
CardPeople& CardPeople::operator=(const CardPeople& other) {
    if (this != &other) {
        one_ = other.one_;
        many_ = other.many_ ? std::make_unique<std::vector<value_type>>(*other.many_) : nullptr;
    }
    return *this;
}

// The first person goes into one_ with no allocation. A second one calls reserve(2), which moves
// the first into many_ and clears one_, so from then on only many_ is used.
void CardPeople::push_back(value_type person) {
    if (!one_ && !many_) {
        one_ = std::move(person);
        return;
    }
    if (!many_)
        reserve(2);
    many_->push_back(std::move(person));
}

// With no vector yet, a count of 0 or 1 does nothing, so a single person stays inline.
void CardPeople::reserve(std::size_t count) {
    if (many_) {
        many_->reserve(count);
    } else if (count > 1) {
        many_ = std::make_unique<std::vector<value_type>>();
        many_->reserve(count);
        if (one_)
            many_->push_back(std::move(one_));
        one_ = nullptr;
    }
}

namespace {
bool byPath(const std::shared_ptr<CardFile>& a, const std::shared_ptr<CardFile>& b) {
    return a->path.view() < b->path.view();
}
bool beforePath(const std::shared_ptr<CardFile>& file, std::string_view path) {
    return file->path.view() < path;
}
} // namespace

// The stable sort keeps the given order among equal paths, so for a, b(1), b(2) the loop below
// keeps a and b(2), the one given last.
CardFiles::CardFiles(Files files) : files_(std::move(files)) {
    // Mostly given in order already (as listed, or as cached).
    if (!std::is_sorted(files_.begin(), files_.end(), byPath))
        std::stable_sort(files_.begin(), files_.end(), byPath);
    // Of each run of one path, the last file stays.
    auto kept = files_.begin();
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        const auto next = std::next(it);
        // kept trails it and is moved to only for the last file of each run, compacting the vector
        // in place before the erase.
        if (next != files_.end() && (*next)->path.view() == (*it)->path.view())
            continue;
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    files_.erase(kept, files_.end());
}

void CardFiles::put(std::shared_ptr<CardFile> file) {
    // A file whose path is already held replaces the old one; any other is inserted at its sorted
    // place, so order and one file per path both hold.
    const auto at = std::lower_bound(files_.begin(), files_.end(), file->path.view(), beforePath);
    if (at != files_.end() && (*at)->path.view() == file->path.view())
        *at = std::move(file);
    else
        files_.insert(at, std::move(file));
}

// Returns size() for a path not held, which find turns into nullptr.
std::size_t CardFiles::position(std::string_view path) const {
    const auto at = std::lower_bound(files_.begin(), files_.end(), path, beforePath);
    return at != files_.end() && (*at)->path.view() == path ? static_cast<std::size_t>(at - files_.begin())
                                                            : files_.size();
}

std::shared_ptr<CardFile> CardFiles::find(std::string_view path) const {
    const std::size_t at = position(path);
    return at < files_.size() ? files_[at] : nullptr;
}

std::shared_ptr<CardFile> makeCardFile(std::string_view path) {
    auto file = std::make_shared<CardFile>();
    file->path = SharedText(path);
    return file;
}

namespace {

std::atomic<std::size_t> gCardsLeftOut{0}, gCardsReadInPart{0}, gFilesSkipped{0};

} // namespace

// exchange reads and zeroes each counter in one step, so counts added by other threads between two
// calls are neither lost nor taken twice.
ReadingShortfall takeReadingShortfall() {
    ReadingShortfall taken;
    taken.cardsLeftOut = gCardsLeftOut.exchange(0);
    taken.cardsReadInPart = gCardsReadInPart.exchange(0);
    taken.filesSkipped = gFilesSkipped.exchange(0);
    return taken;
}

void countSkippedCardFile() {
    ++gFilesSkipped;
}

std::shared_ptr<CardFile> parseCardFile(std::string_view path, std::string_view bytes) {
    auto file = makeCardFile(path);
    // The file's digest is over the raw bytes, while each card's digest below is over the decoded
    // text.
    file->digest = digest64(bytes);
    const bool utf16 = isUtf16VCardFile(bytes);
    // Only a UTF-16 file needs a text of its own.
    const std::string decoded = utf16 ? decodeVCardFile(std::string(bytes)) : std::string();
    const std::string_view text = utf16 ? std::string_view(decoded) : bytes;
    // The people are made from the values; the lines as read are only
    // needed when a card is written back (which reads its file again).
    // Each thread parses into one result of its own, whose room (the cards
    // and their properties) serves file after file.
    thread_local VCardParseResult result;
    parseVCards(text, VCardLines::Drop, result);
    const SharedText& name = file->path;
    // The cards read in part, by their place in the file.
    std::vector<std::size_t> inPart;
    // A card left out is counted here at once. Cards that lost a value, and cards Person::fromCard
    // reports problems for, are gathered in inPart, so that a card with several problems is
    // counted once after the sort and unique below.
    for (const auto& problem : result.problems) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", name.view(), ": card ", problem.cardIndex + 1,
                       ", line ", problem.line, ": ", problem.reason);
        if (problem.cardLeftOut)
            ++gCardsLeftOut;
        else if (problem.valueLost)
            inPart.push_back(problem.cardIndex);
    }
    if (result.cardCount == 0)
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", name.view(), " holds no vCard");
    file->people.reserve(result.cards.size());
    for (const auto& card : result.cards) {
        if (isGroupCard(card)) {
            GroupCard group;
            group.uid = normalizedUID(card.text("UID").value_or(""));
            group.name = card.text("FN").value_or("");
            // Without an FN, the group's name is the first part of its N.
            if (group.name.empty())
                if (const auto* n = card.first("N"))
                    group.name = splitStructured(n->value)[0];
            group.memberUIDs = groupMemberUIDs(card);
            group.index = card.index;
            file->groups.push_back(std::move(group));
            continue;
        }
        std::vector<std::string> problems;
        auto person = Person::fromCard(card, problems);
        for (const auto& problem : problems)
            fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", name.view(), ": card ", card.index + 1, ": ",
                           problem);
        if (!problems.empty())
            inPart.push_back(card.index);
        // A card that gives no person is dropped, though it was counted above if it had problems.
        if (!person)
            continue;
        CardLocation location;
        location.path = name;
        // The offsets are into text, the decoded one for UTF-16, narrowed to 32 bits.
        location.begin = static_cast<std::uint32_t>(card.begin);
        location.end = static_cast<std::uint32_t>(card.end);
        location.index = static_cast<std::uint32_t>(card.index);
        location.digest = digest64(text.substr(card.begin, card.end - card.begin));
        location.utf16 = utf16;
        person->setCardLocation(std::move(location));
        file->people.push_back(std::make_shared<Person>(std::move(*person)));
    }
    std::sort(inPart.begin(), inPart.end());
    gCardsReadInPart += static_cast<std::size_t>(std::unique(inPart.begin(), inPart.end()) - inPart.begin());
    // A result that held more than 64 cards is replaced to free its room; a smaller one keeps its
    // allocations for the thread's next file.
    if (result.cards.size() > kKeptCards)
        result = VCardParseResult(); // a large file's room is not kept for the small ones
    return file;
}

} // namespace contacts
