/*
 * Creates provider values on first read, keeps them, and rebuilds them when something they watch
 * changes. Each provider has one element holding its value, its listeners and the sources it
 * subscribed to. A change notification or a rebuild dispatches to the listeners; a watching
 * provider answers by rebuilding itself, which releases its old value and subscriptions, creates a
 * new value if anyone listens, and dispatches in turn. Disposal releases the values in reverse
 * order of creation.
 */
#include "core/providers/provider_container.h"

#include "core/errors.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

struct Listener
{
    const ProviderBase *owner = nullptr; // the dependent provider, or none for a screen
    QPointer<QObject> context;           // a screen's context; the listener ends with it
    bool hasContext = false;
    std::function<void()> onChange;
    // Cleared when the owner's value is released. Listeners are shared pointers, so a dispatch
    // already running over its snapshot sees the change too.
    bool alive = true;
};

} // namespace

struct ProviderContainer::Element
{
    const ProviderBase *provider = nullptr;
    std::shared_ptr<void> value;
    // Kept apart from value because a null pointer is a valid value: a provider that made "none"
    // is built and is not created again.
    bool built = false;
    bool creating = false;
    std::vector<std::function<void()>> disposeHooks;
    std::vector<const ProviderBase *> sources; // what this value depends on
    std::vector<std::shared_ptr<Listener>> listeners;
    std::unique_ptr<QObject> guard; // receiver of the value's change notifications
    std::function<std::shared_ptr<void>(ProviderRef &)> override;

    bool listened() const
    {
        return std::any_of(listeners.begin(), listeners.end(), [](const std::shared_ptr<Listener> &l) {
            return l->alive && (!l->hasContext || l->context);
        });
    }

    void dispatch()
    {
        // Callbacks can change the list: a watching provider that rebuilds subscribes again while
        // it runs. The copy keeps the iteration valid and leaves the new listener out of this
        // round, where it would trigger another rebuild.
        const auto snapshot = listeners;
        for (const auto &listener : snapshot) {
            // Checked just before each call, since an earlier callback may have ended this
            // listener. A provider that watches the same source twice is thus rebuilt once per
            // notification.
            if (!listener->alive || (listener->hasContext && !listener->context))
                continue;
            listener->onChange();
        }
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [](const std::shared_ptr<Listener> &l) {
                                           return !l->alive || (l->hasContext && !l->context);
                                       }),
                        listeners.end());
    }
};

void ProviderRef::onDispose(std::function<void()> hook)
{
    m_container.addDisposeHook(m_owner, std::move(hook));
}

ProviderContainer::ProviderContainer(QObject *parent)
    : QObject(parent)
{}

ProviderContainer::~ProviderContainer()
{
    dispose();
}

ProviderContainer::Element &ProviderContainer::elementFor(const ProviderBase &provider)
{
    // Makes an empty element on demand, so that overrides and subscriptions can come before the
    // first read. The element stays at its address while others are added, which lets readErased
    // hold a reference across nested creations.
    auto &slot = m_elements[&provider];
    if (!slot) {
        slot = std::make_unique<Element>();
        slot->provider = &provider;
    }
    return *slot;
}

bool ProviderContainer::exists(const ProviderBase &provider) const
{
    const auto it = m_elements.find(&provider);
    return it != m_elements.end() && it->second->built;
}

std::shared_ptr<void> ProviderContainer::readErased(const ProviderBase &provider)
{
    if (m_disposed)
        throw StateError(QStringLiteral("Provider container is disposed (%1).").arg(QLatin1String(provider.name())));
    Element &element = elementFor(provider);
    if (element.built)
        return element.value;
    // Still set here only if the creation below led back to this provider, as when A reads B and B
    // reads A; without the check this would recurse without end.
    if (element.creating)
        throw StateError(QStringLiteral("Provider %1 depends on itself.").arg(QLatin1String(provider.name())));
    element.creating = true;
    // Lives on the stack for this creation only, so a create function must not keep a reference to
    // it.
    ProviderRef ref(*this, provider);
    std::shared_ptr<void> value;
    try {
        value = element.override ? element.override(ref) : provider.createErased(ref);
    } catch (...) {
        element.creating = false;
        // Whatever the failed creation subscribed to goes with it.
        release(element);
        throw;
    }
    element.creating = false;
    element.value = std::move(value);
    element.built = true;
    // A rebuilt provider moves to the end. Whatever it read while being created was finished
    // before it and stands earlier, so disposal reaches this value first.
    m_creationOrder.erase(std::remove(m_creationOrder.begin(), m_creationOrder.end(), &provider),
                          m_creationOrder.end());
    m_creationOrder.push_back(&provider);
    if (QObject *notifier = provider.notifierOf(element.value)) {
        // The connection ends with the guard, which the element owns, so the raw pointer in the
        // callback is not used after the element is gone.
        element.guard = std::make_unique<QObject>();
        Element *target = &element;
        provider.connectNotifier(notifier, element.guard.get(), [target] { target->dispatch(); });
    }
    return element.value;
}

void ProviderContainer::subscribe(const ProviderBase &provider, QObject *context, std::function<void()> onChange)
{
    auto listener = std::make_shared<Listener>();
    listener->context = context;
    // Remembered separately, because a QPointer whose object was destroyed looks the same as one
    // that never had a context.
    listener->hasContext = context != nullptr;
    listener->onChange = std::move(onChange);
    elementFor(provider).listeners.push_back(std::move(listener));
}

void ProviderContainer::setOverride(const ProviderBase &provider,
                                    std::function<std::shared_ptr<void>(ProviderRef &)> create)
{
    elementFor(provider).override = std::move(create);
}

void ProviderContainer::depend(const ProviderBase &owner, const ProviderBase &source, std::function<void()> onChange)
{
    auto listener = std::make_shared<Listener>();
    listener->owner = &owner;
    listener->onChange = std::move(onChange);
    elementFor(source).listeners.push_back(std::move(listener));
    // The reverse link lets release find and end this subscription without searching every
    // element.
    elementFor(owner).sources.push_back(&source);
}

void ProviderContainer::addDisposeHook(const ProviderBase &owner, std::function<void()> hook)
{
    elementFor(owner).disposeHooks.push_back(std::move(hook));
}

void ProviderContainer::release(Element &element)
{
    // Stop listening to the sources first, so nothing reaches a half-released value.
    for (const ProviderBase *source : std::exchange(element.sources, {})) {
        auto it = m_elements.find(source);
        if (it == m_elements.end())
            continue;
        for (auto &listener : it->second->listeners)
            if (listener->owner == element.provider)
                listener->alive = false;
    }
    element.guard.reset();
    // State is moved out before the hooks run, so they see the provider as not built. The local
    // value keeps the object alive through the hooks and until its own dispose, which comes last
    // and is skipped after a failed creation.
    const auto hooks = std::exchange(element.disposeHooks, {});
    const std::shared_ptr<void> value = std::exchange(element.value, {});
    const bool wasBuilt = std::exchange(element.built, false);
    for (const auto &hook : hooks)
        hook();
    if (wasBuilt)
        element.provider->releaseErased(value);
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    rebuild(provider);
}

void ProviderContainer::rebuild(const ProviderBase &provider)
{
    auto it = m_elements.find(&provider);
    if (m_disposed || it == m_elements.end() || !it->second->built)
        return;
    Element &element = *it->second;
    release(element);
    // Sent between release and re-creation, so receivers find the provider without a value.
    Q_EMIT rebuilt(&provider);
    // With a listener the value is made at once, since a notifier must exist to announce changes;
    // otherwise creation waits for the next read.
    if (element.listened()) {
        try {
            readErased(provider);
        } catch (const std::exception &) {
            // A value that cannot be made now is made (and fails) on the next read.
        }
    }
    // Runs after the re-creation so that listeners read the new value, not the released one.
    element.dispatch();
}

void ProviderContainer::dispose()
{
    if (m_disposed)
        return;
    // Set before releasing, so a hook that reads a provider gets a StateError instead of adding to
    // m_creationOrder during the loop.
    m_disposed = true;
    for (auto it = m_creationOrder.rbegin(); it != m_creationOrder.rend(); ++it) {
        auto found = m_elements.find(*it);
        // The list may still name providers invalidated earlier and not read since; releasing
        // those again does nothing.
        if (found != m_elements.end())
            release(*found->second);
    }
    m_creationOrder.clear();
    m_elements.clear();
}

} // namespace corvane
