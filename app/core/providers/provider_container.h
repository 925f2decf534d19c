#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace corvane {

class ProviderContainer;
class ProviderRef;

namespace detail {

// A value type that announces its changes with a `changed()` signal.
template<typename T>
concept ChangeNotifier = std::is_base_of_v<QObject, T> && requires
{
    &T::changed;
};

template<typename T>
concept Disposable = requires(T &value)
{
    value.dispose();
};

} // namespace detail

// The untyped part of a provider. A provider is a static description (how to
// create one value); the container holds the value. Providers are compared by
// address, so declare each one once (a global or static object).
class ProviderBase
{
public:
    explicit ProviderBase(const char *name)
        : m_name(name)
    {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const char *name() const { return m_name; }

protected:
    friend class ProviderContainer;
    virtual std::shared_ptr<void> createErased(ProviderRef &ref) const = 0;
    // The object whose `changed()` notifications the provider passes on; none
    // for plain values.
    virtual QObject *notifierOf(const std::shared_ptr<void> &value) const = 0;
    virtual void connectNotifier(QObject *notifier, QObject *receiver, std::function<void()> slot) const = 0;
    // Run when the value leaves the container (rebuild or container disposal).
    virtual void releaseErased(const std::shared_ptr<void> &value) const = 0;

private:
    const char *m_name;
};

// A provider of `T`. The value is created on its first read with `create`,
// which may read or watch other providers through the given ref; it may be a
// null pointer (a provider whose value is "none"). A value that is a QObject
// with a `changed()` signal passes every change on to those who watch it, and a
// value with a `dispose()` member is disposed when it is released.
template<typename T>
class Provider : public ProviderBase
{
public:
    using Create = std::function<std::shared_ptr<T>(ProviderRef &)>;
    Provider(const char *name, Create create)
        : ProviderBase(name)
        , m_create(std::move(create))
    {}

protected:
    std::shared_ptr<void> createErased(ProviderRef &ref) const override { return m_create(ref); }
    QObject *notifierOf(const std::shared_ptr<void> &value) const override
    {
        if constexpr (detail::ChangeNotifier<T>)
            return static_cast<T *>(value.get());
        else
            return nullptr;
    }
    void connectNotifier(QObject *notifier, QObject *receiver, std::function<void()> slot) const override
    {
        if constexpr (detail::ChangeNotifier<T>) {
            QObject::connect(static_cast<T *>(notifier), &T::changed, receiver, std::move(slot));
        } else {
            Q_UNUSED(notifier);
            Q_UNUSED(receiver);
            Q_UNUSED(slot);
        }
    }
    void releaseErased(const std::shared_ptr<void> &value) const override
    {
        if constexpr (detail::Disposable<T>) {
            if (value)
                static_cast<T *>(value.get())->dispose();
        } else {
            Q_UNUSED(value);
        }
    }

private:
    Create m_create;
};

// What a provider's creation sees: reads (no subscription), watches (rebuild
// when the other provider's value changes or is rebuilt), selections (rebuild
// only when the selected part changes), listens (a callback, no rebuild) and
// release hooks.
class ProviderRef
{
public:
    // The current value; no subscription.
    template<typename T>
    std::shared_ptr<T> read(const Provider<T> &provider);
    // The current value, or null when it cannot be made here; no subscription.
    template<typename T>
    std::shared_ptr<T> tryRead(const Provider<T> &provider);

    // The current value; this provider is rebuilt when the other one is
    // rebuilt or (for a change notifier) notifies.
    template<typename T>
    std::shared_ptr<T> watch(const Provider<T> &provider);

    // A part of another provider's value; this provider is rebuilt only when
    // that part changes (by equality).
    template<typename T, typename Select>
    auto select(const Provider<T> &provider, Select selector)
        -> std::invoke_result_t<Select, const std::shared_ptr<T> &>;

    // Calls `callback(previous, next)` whenever the selected part changes;
    // this provider is not rebuilt.
    template<typename T, typename Select, typename Callback>
    void listen(const Provider<T> &provider, Select selector, Callback callback);

    // Runs when this provider's value is released.
    void onDispose(std::function<void()> hook);

    ProviderContainer &container() const { return m_container; }

private:
    friend class ProviderContainer;
    ProviderRef(ProviderContainer &container, const ProviderBase &owner)
        : m_container(container)
        , m_owner(owner)
    {}
    ProviderContainer &m_container;
    const ProviderBase &m_owner;
};

// The container of every long-lived service of the application. Values are
// created lazily and live until the container is destroyed or their provider is
// rebuilt because something it watches changed.
class ProviderContainer : public QObject
{
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr);
    ~ProviderContainer() override;

    template<typename T>
    std::shared_ptr<T> read(const Provider<T> &provider)
    {
        return std::static_pointer_cast<T>(readErased(provider));
    }

    // The current value, or null when it cannot be made here (a part a test
    // or a smaller composition does not give): for what a screen shows only
    // when it is there.
    template<typename T>
    std::shared_ptr<T> tryRead(const Provider<T> &provider)
    {
        try {
            return read(provider);
        } catch (const std::exception &) {
            return nullptr;
        }
    }

    // Screens: `onChange` runs after the provider's value notified a change or
    // was replaced by a rebuild, until `context` is destroyed. The watched
    // provider counts as listened to, so a rebuild creates the new value at once.
    template<typename T>
    std::shared_ptr<T> watch(const Provider<T> &provider, QObject *context, std::function<void()> onChange)
    {
        auto value = read(provider);
        subscribe(provider, context, std::move(onChange));
        return value;
    }

    // As `watch`, for a value that may not be there (see `tryRead`): null,
    // and nothing watched, when it cannot be made.
    template<typename T>
    std::shared_ptr<T> tryWatch(const Provider<T> &provider, QObject *context, std::function<void()> onChange)
    {
        std::shared_ptr<T> value;
        try {
            value = read(provider);
        } catch (const std::exception &) {
            return nullptr;
        }
        subscribe(provider, context, std::move(onChange));
        return value;
    }

    // Replaces how `provider` makes its value in this container (tests, and the
    // root for values that come from outside such as the platform plug-ins).
    // Takes effect for the next creation.
    template<typename T>
    void overrideWith(const Provider<T> &provider, typename Provider<T>::Create create)
    {
        setOverride(provider,
                    [create = std::move(create)](ProviderRef &ref) -> std::shared_ptr<void> { return create(ref); });
    }
    template<typename T>
    void overrideWithValue(const Provider<T> &provider, std::shared_ptr<T> value)
    {
        overrideWith(provider, [value](ProviderRef &) { return value; });
    }

    // Whether the provider currently holds a value.
    bool exists(const ProviderBase &provider) const;
    // Drops the value (release hooks run); the next read creates a new one.
    void invalidate(const ProviderBase &provider);
    // Releases every value, newest first. The destructor does this too.
    void dispose();

Q_SIGNALS:
    // A provider's value was released because something it watched changed.
    void rebuilt(const corvane::ProviderBase *provider);

private:
    friend class ProviderRef;
    struct Element;

    std::shared_ptr<void> readErased(const ProviderBase &provider);
    Element &elementFor(const ProviderBase &provider);
    void subscribe(const ProviderBase &provider, QObject *context, std::function<void()> onChange);
    void setOverride(const ProviderBase &provider, std::function<std::shared_ptr<void>(ProviderRef &)> create);
    // Subscribes `owner` to changes of `source`: `onChange` runs on every
    // change notification and after every rebuild of `source`.
    void depend(const ProviderBase &owner, const ProviderBase &source, std::function<void()> onChange);
    void addDisposeHook(const ProviderBase &owner, std::function<void()> hook);
    void release(Element &element);
    void rebuild(const ProviderBase &provider);

    std::unordered_map<const ProviderBase *, std::unique_ptr<Element>> m_elements;
    std::vector<const ProviderBase *> m_creationOrder;
    bool m_disposed = false;
};

// ---- template members of ProviderRef ----

template<typename T>
std::shared_ptr<T> ProviderRef::read(const Provider<T> &provider)
{
    return m_container.read(provider);
}

template<typename T>
std::shared_ptr<T> ProviderRef::tryRead(const Provider<T> &provider)
{
    return m_container.tryRead(provider);
}

template<typename T>
std::shared_ptr<T> ProviderRef::watch(const Provider<T> &provider)
{
    auto value = m_container.read(provider);
    const ProviderBase *owner = &m_owner;
    ProviderContainer *container = &m_container;
    m_container.depend(m_owner, provider, [container, owner] { container->rebuild(*owner); });
    return value;
}

template<typename T, typename Select>
auto ProviderRef::select(const Provider<T> &provider, Select selector)
    -> std::invoke_result_t<Select, const std::shared_ptr<T> &>
{
    using R = std::invoke_result_t<Select, const std::shared_ptr<T> &>;
    auto value = m_container.read(provider);
    R selected = selector(value);
    const ProviderBase *owner = &m_owner;
    ProviderContainer *container = &m_container;
    const Provider<T> *source = &provider;
    m_container.depend(m_owner, provider, [container, owner, source, selector, last = selected]() {
        const R now = selector(container->read(*source));
        if (!(now == last))
            container->rebuild(*owner);
    });
    return selected;
}

template<typename T, typename Select, typename Callback>
void ProviderRef::listen(const Provider<T> &provider, Select selector, Callback callback)
{
    using R = std::invoke_result_t<Select, const std::shared_ptr<T> &>;
    auto last = std::make_shared<R>(selector(m_container.read(provider)));
    ProviderContainer *container = &m_container;
    const Provider<T> *source = &provider;
    m_container.depend(m_owner, provider, [container, source, selector, callback, last]() {
        R now = selector(container->read(*source));
        if (now == *last)
            return;
        R previous = std::exchange(*last, now);
        callback(previous, now);
    });
}

} // namespace corvane
