#include "platform/data/Predicate.h"

#include "platform/data/Expression.h"
#include "platform/data/PredicateParser.h"

namespace data {

Predicate::Predicate(std::shared_ptr<const Expression> root) : root_(std::move(root)) {}

fnd::Result<std::shared_ptr<const Predicate>> Predicate::parse(std::string_view format,
                                                               fnd::Array args) {
    PredicateParser parser(format, args);
    auto root = FND_TRY(parser.parse());
    return std::make_shared<const Predicate>(std::move(root));
}

namespace {

std::shared_ptr<const Predicate> combine(Expression::Kind kind,
                                         const std::vector<std::shared_ptr<const Predicate>>& predicates) {
    std::vector<std::shared_ptr<const Expression>> children;
    for (const auto& p : predicates)
        if (p)
            children.push_back(std::shared_ptr<const Expression>(p, &p->root()));
    if (children.size() == 1)
        return std::make_shared<const Predicate>(children.front());
    return std::make_shared<const Predicate>(Expression::compound(kind, std::move(children)));
}

} // namespace

std::shared_ptr<const Predicate>
Predicate::andPredicate(std::vector<std::shared_ptr<const Predicate>> predicates) {
    return combine(Expression::Kind::And, predicates);
}

std::shared_ptr<const Predicate>
Predicate::orPredicate(std::vector<std::shared_ptr<const Predicate>> predicates) {
    return combine(Expression::Kind::Or, predicates);
}

std::shared_ptr<const Predicate> Predicate::notPredicate(std::shared_ptr<const Predicate> predicate) {
    if (!predicate)
        return falsePredicate();
    std::shared_ptr<const Expression> child(predicate, &predicate->root());
    return std::make_shared<const Predicate>(Expression::compound(Expression::Kind::Not, {child}));
}

std::shared_ptr<const Predicate> Predicate::truePredicate() {
    static const auto p = std::make_shared<const Predicate>(Expression::constant(true));
    return p;
}

std::shared_ptr<const Predicate> Predicate::falsePredicate() {
    static const auto p = std::make_shared<const Predicate>(Expression::constant(false));
    return p;
}

bool Predicate::evaluate(const KeyPathResolver& object) const {
    return root_->evaluate(object);
}

fnd::Status Predicate::compile(SqlMapper& mapper, std::string& sqlOut,
                               fnd::Array& bindsOut) const {
    std::string sql;
    fnd::Array binds;
    FND_TRY(root_->compile(mapper, sql, binds));
    sqlOut += sql;
    bindsOut.insert(bindsOut.end(), binds.begin(), binds.end());
    return {};
}

std::vector<std::vector<std::string>> Predicate::keyPaths() const {
    std::vector<std::vector<std::string>> out;
    root_->collectKeyPaths(out);
    return out;
}

std::string Predicate::description() const {
    std::string out;
    root_->describe(out, Expression::Kind::Comparison);
    return out;
}

} // namespace data
