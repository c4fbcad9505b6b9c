package com.brennock.process;

import java.util.AbstractCollection;
import java.util.AbstractMap;
import java.util.AbstractSet;
import java.util.Collection;
import java.util.Iterator;
import java.util.Map;
import java.util.Objects;
import java.util.Set;
import java.util.TreeMap;

/**
 * The map {@link WindowsProcessBuilder#environment()} returns: names compared as Windows compares
 * them ({@link EnvironmentBlock#NAME_ORDER}), and every variable that Windows could not hold
 * refused at the call that would put it in, through the map and every view of it, as the runtime's
 * own environment map refuses it.
 *
 * <ul>
 *   <li>A null name or value, put or asked about, raises {@link NullPointerException}; a name or
 *       value asked about that is not a {@link String}, {@link ClassCastException}.
 *   <li>A name that is empty, holds {@code '='} after its first character or holds a NUL, or a
 *       value that holds a NUL, raises {@link IllegalArgumentException}. Names beginning with
 *       {@code '='}, as Windows' per-drive directories ({@code =C:}) do, are names like any other.
 * </ul>
 *
 * <p>Views remove and change values (an entry's {@code setValue} is checked as {@code put} is) but
 * add nothing, as a map's views do. {@link #putAll} checks every entry before it puts any.
 */
final class EnvironmentMap extends AbstractMap<String, String> {
    private final TreeMap<String, String> variables = new TreeMap<>(EnvironmentBlock.NAME_ORDER);

    private final Set<String> keySet = new KeySet();
    private final Collection<String> values = new Values();
    private final Set<Map.Entry<String, String>> entrySet = new EntrySet();

    /**
     * The variables of an environment block as {@link EnvironmentBlock#parse} reads it; of two
     * names that differ only in case, the first is kept, as Windows' own lookups find it.
     */
    static EnvironmentMap of(String block) {
        EnvironmentMap map = new EnvironmentMap();
        for (Map.Entry<String, String> entry : EnvironmentBlock.parse(block)) {
            map.variables.putIfAbsent(entry.getKey(), entry.getValue());
        }
        return map;
    }

    // ---- Checks ----

    /** A name or value asked about: a String, never null. */
    private static String queried(Object nameOrValue) {
        return (String) Objects.requireNonNull(nameOrValue);
    }

    /** An entry asked about: an entry of a String name and value, neither null. */
    private static Map.Entry<?, ?> queriedEntry(Object o) {
        Map.Entry<?, ?> entry = (Map.Entry<?, ?>) Objects.requireNonNull(o);
        queried(entry.getKey());
        queried(entry.getValue());
        return entry;
    }

    // ---- The map ----

    @Override
    public int size() {
        return variables.size();
    }

    @Override
    public boolean isEmpty() {
        return variables.isEmpty();
    }

    @Override
    public boolean containsKey(Object name) {
        return variables.containsKey(queried(name));
    }

    @Override
    public boolean containsValue(Object value) {
        return variables.containsValue(queried(value));
    }

    @Override
    public String get(Object name) {
        return variables.get(queried(name));
    }

    /**
     * Sets a variable; a name that differs only in case from one already here replaces that one's
     * value and keeps its spelling, as Windows does.
     */
    @Override
    public String put(String name, String value) {
        return variables.put(
            EnvironmentBlock.checkedName(name), EnvironmentBlock.checkedValue(name, value));
    }

    @Override
    public String remove(Object name) {
        return variables.remove(queried(name));
    }

    /** Puts every entry of {@code m}, or none if one of them is refused. */
    @Override
    public void putAll(Map<? extends String, ? extends String> m) {
        for (Map.Entry<? extends String, ? extends String> entry : m.entrySet()) {
            EnvironmentBlock.checkedValue(
                EnvironmentBlock.checkedName(entry.getKey()), entry.getValue());
        }
        variables.putAll(m);
    }

    @Override
    public void clear() {
        variables.clear();
    }

    // Map's defaults would let a null value through where the name is absent, or a null name
    // where the value does not match; here every argument is checked first.

    @Override
    public String putIfAbsent(String name, String value) {
        return variables.putIfAbsent(
            EnvironmentBlock.checkedName(name), EnvironmentBlock.checkedValue(name, value));
    }

    @Override
    public boolean remove(Object name, Object value) {
        return variables.remove(queried(name), queried(value));
    }

    @Override
    public boolean replace(String name, String oldValue, String newValue) {
        return variables.replace(
            queried(name), queried(oldValue), EnvironmentBlock.checkedValue(name, newValue));
    }

    @Override
    public String replace(String name, String value) {
        return variables.replace(queried(name), EnvironmentBlock.checkedValue(name, value));
    }

    @Override
    public Set<String> keySet() {
        return keySet;
    }

    @Override
    public Collection<String> values() {
        return values;
    }

    @Override
    public Set<Map.Entry<String, String>> entrySet() {
        return entrySet;
    }

    // ---- The views ----

    private final class KeySet extends AbstractSet<String> {
        @Override
        public Iterator<String> iterator() {
            return variables.keySet().iterator();
        }

        @Override
        public int size() {
            return variables.size();
        }

        @Override
        public boolean contains(Object name) {
            return containsKey(name);
        }

        @Override
        public boolean remove(Object name) {
            String key = queried(name);
            if (!variables.containsKey(key)) {
                return false;
            }
            variables.remove(key);
            return true;
        }

        @Override
        public void clear() {
            variables.clear();
        }
    }

    private final class Values extends AbstractCollection<String> {
        @Override
        public Iterator<String> iterator() {
            return variables.values().iterator();
        }

        @Override
        public int size() {
            return variables.size();
        }

        @Override
        public boolean contains(Object value) {
            return containsValue(value);
        }

        @Override
        public boolean remove(Object value) {
            return variables.values().remove(queried(value));
        }

        @Override
        public void clear() {
            variables.clear();
        }
    }

    private final class EntrySet extends AbstractSet<Map.Entry<String, String>> {
        @Override
        public Iterator<Map.Entry<String, String>> iterator() {
            Iterator<Map.Entry<String, String>> entries = variables.entrySet().iterator();
            return new Iterator<Map.Entry<String, String>>() {
                @Override
                public boolean hasNext() {
                    return entries.hasNext();
                }

                @Override
                public Map.Entry<String, String> next() {
                    return new CheckedEntry(entries.next());
                }

                @Override
                public void remove() {
                    entries.remove();
                }
            };
        }

        @Override
        public int size() {
            return variables.size();
        }

        /** Whether the map holds the entry's name (in any case) with exactly its value. */
        @Override
        public boolean contains(Object o) {
            Map.Entry<?, ?> entry = queriedEntry(o);
            String value = variables.get(entry.getKey());
            return value != null && value.equals(entry.getValue());
        }

        @Override
        public boolean remove(Object o) {
            Map.Entry<?, ?> entry = queriedEntry(o);
            return variables.remove(entry.getKey(), entry.getValue());
        }

        @Override
        public void clear() {
            variables.clear();
        }
    }

    /** An entry of the map whose value is checked as {@code put} checks it. */
    private static final class CheckedEntry implements Map.Entry<String, String> {
        private final Map.Entry<String, String> entry;

        CheckedEntry(Map.Entry<String, String> entry) { this.entry = entry; }

        @Override
        public String getKey() {
            return entry.getKey();
        }

        @Override
        public String getValue() {
            return entry.getValue();
        }

        @Override
        public String setValue(String value) {
            return entry.setValue(EnvironmentBlock.checkedValue(entry.getKey(), value));
        }

        @Override
        public boolean equals(Object o) {
            return entry.equals(o);
        }

        @Override
        public int hashCode() {
            return entry.hashCode();
        }

        @Override
        public String toString() {
            return entry.toString();
        }
    }
}
