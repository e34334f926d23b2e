/*
 * Keeps one process-wide table from block class name to factory and display text.
 * registerClassAtLoad fills it, and findFactory and getDisplayName later look entries up by the
 * same name. The display text is formatted from its message id on the first request and then kept
 * in the entry.
 */
#include "mech/kernel/ClassRegistry.hpp"

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"

ClassRegistry& ClassRegistry::instance() {
    // Created on first use and never deleted, so registration works from static initialisers in
    // whatever order they run.
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

bool ClassRegistry::registerClass(const pmu::string& name, int nameMessageId, MechObjFactory* factory) {
    auto res = classMap.insert(std::make_pair(
        name, Entry{factory, static_cast<uint64_t>(static_cast<uint32_t>(nameMessageId)), pmu::string(), false}));
    // A duplicate name leaves the first entry in place and throws before classNames grows, so the
    // list holds each name once.
    if (!res.second) throwAssertion("classregistry", 90, "res.second", "duplicate classname");
    classNames.push_back(name);
    return true;
}

MechObjFactory* ClassRegistry::findFactory(const pmu::string& name) const {
    auto iter = classMap.find(name);
    return iter == classMap.end() ? nullptr : iter->second.factory;
}

const pmu::string& ClassRegistry::getDisplayName(const pmu::string& name) {
    auto iter = classMap.find(name);
    if (iter == classMap.end()) throwAssertion("classregistry", 121, "iter != classMap.end()", nullptr);
    Entry& entry = iter->second;
    if (!entry.formatted) {
        char buffer[1024] = {0};
        ut_sprintm(utGetMessageContext(), buffer, sizeof buffer, static_cast<unsigned>(entry.messageId));
        buffer[sizeof buffer - 1] = '\0';
        entry.displayName = buffer;
        entry.formatted = true;
    }
    return entry.displayName;
}

bool registerClassAtLoad(const char* name, int nameMessageId, MechObjFactory* factory) {
    // Both errors are thrown as pointers, so the handler that stops them must also delete them;
    // the caller sees only false.
    try {
        return ClassRegistry::instance().registerClass(pmu::string(name), nameMessageId, factory);
    } catch (PMAssertion* assertion) {
        delete assertion;
    } catch (PRAderuzide* error) {
        delete error;
    }
    return false;
}
