#pragma once

namespace crvn {

// True when the object is of any of the classes or of a subclass of one.
template <class... Classes, class T>
bool isKindOfClassForMultipleClasses(const T* object) {
  return object && ((dynamic_cast<const Classes*>(object) != nullptr) || ...);
}

}  // namespace crvn
