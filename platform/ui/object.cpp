/*
 * Defines the root run-time class and walks base-class links to answer derivation queries.
 */
#include "platform/ui/msgmap.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}
