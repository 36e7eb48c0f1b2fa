/*
 * Reads archived values through pointers into the property list, copying only class names. top(),
 * member() and elements() pass what they find through resolve(), so their callers get values
 * rather than references, and a failed lookup comes back as null, an empty list or nothing.
 */
#include "platform/KeyedArchive.h"

namespace qvn {

std::optional<KeyedArchive> KeyedArchive::from(const PropertyList& plist) {
  const PropertyList* objects = plist.get("$objects");
  if (!objects || !objects->array()) return std::nullopt;
  return KeyedArchive(plist, *objects->array());
}

const PropertyList* KeyedArchive::resolve(const PropertyList& value) const {
  const PropertyList* v = &value;
  // A chain without a circle visits the start value and each object at most once, so n objects
  // need at most n + 1 rounds.
  for (std::size_t steps = 0; steps <= objects_->size(); ++steps) {
    const PropertyList::Uid* uid = v->uid();
    if (!uid) return v;
    // The index is checked before the cast, so narrowing can't turn a large one into a valid one.
    if (uid->index >= objects_->size()) return nullptr;
    v = &(*objects_)[static_cast<std::size_t>(uid->index)];
  }
  return nullptr;  // more steps than objects: a circle
}

const PropertyList* KeyedArchive::top(std::string_view key) const {
  const PropertyList* t = root_->get("$top");
  if (!t) return nullptr;
  const PropertyList* m = t->get(key);
  return m ? resolve(*m) : nullptr;
}

const PropertyList* KeyedArchive::member(const PropertyList& object, std::string_view key) const {
  const PropertyList* o = resolve(object);
  if (!o) return nullptr;
  const PropertyList* m = o->get(key);
  return m ? resolve(*m) : nullptr;
}

std::vector<const PropertyList*> KeyedArchive::elements(const PropertyList& object) const {
  std::vector<const PropertyList*> out;
  const PropertyList* o = resolve(object);
  if (!o) return out;
  const PropertyList* list = o->array() ? o : o->get("NS.objects");
  if (list) list = resolve(*list);
  if (!list || !list->array()) return out;
  // Skipped elements shift the later ones, so a position in the result need not match the
  // archive's.
  for (const PropertyList& e : *list->array())
    if (const PropertyList* r = resolve(e)) out.push_back(r);
  return out;
}

std::optional<std::string> KeyedArchive::className(const PropertyList& object) const {
  const PropertyList* cls = member(object, "$class");
  if (!cls) return std::nullopt;
  // Read directly, without resolve(): the name has to be a string in the class dictionary itself.
  const PropertyList* name = cls->get("$classname");
  if (!name || !name->string()) return std::nullopt;
  return *name->string();
}

const PropertyList::Data* KeyedArchive::dataOf(const PropertyList& value) {
  if (const PropertyList::Data* d = value.data()) return d;
  if (const PropertyList* inner = value.get("NS.data")) return inner->data();
  return nullptr;
}

}  // namespace qvn
