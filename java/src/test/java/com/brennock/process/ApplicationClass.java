package com.brennock.process;

import java.util.function.Function;
import java.util.function.Supplier;

/**
 * An application's class, defined by a class loader of the application's own in {@link
 * HandleCleanerTest}: it calls into the library as an application thread does, with its loader as
 * the thread's context class loader, a value of its own in an inheritable thread-local, and its own
 * code (and protection domain) on the stack. Whatever the library makes meanwhile must not keep
 * that loader.
 */
public final class ApplicationClass implements Function<Supplier<Thread>, Thread> {
    private static final InheritableThreadLocal<Object> SESSION = new InheritableThreadLocal<>();

    /** For the test's reflection. */
    public ApplicationClass() {}

    @Override
    public Thread apply(Supplier<Thread> library) {
        Thread current = Thread.currentThread();
        ClassLoader saved = current.getContextClassLoader();
        current.setContextClassLoader(getClass().getClassLoader());
        SESSION.set(this);
        try {
            return library.get();
        } finally {
            SESSION.remove();
            current.setContextClassLoader(saved);
        }
    }
}
