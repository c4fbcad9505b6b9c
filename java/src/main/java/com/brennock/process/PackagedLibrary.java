package com.brennock.process;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Properties;
import java.util.regex.Pattern;

/**
 * A DLL that quillstead.jar carries for one architecture, read and checked against the SHA-256
 * the build recorded beside it.
 *
 * <p>The jar's layout, written by java/CMakeLists.txt, under {@link #RESOURCE_ROOT}:
 *
 * <ul>
 *   <li>{@code quillstead.properties}: {@code version=<the build's version>};
 *   <li>{@code <folder>/<name>.dll}: a DLL, {@code <folder>} as in {@link NativeLibrary}'s table;
 *   <li>{@code <folder>/<name>.dll.sha256}: its SHA-256 as {@code sha256sum} prints it, 64
 *       lower-case hex digits, two spaces and the file name.
 * </ul>
 *
 * A further DLL for the same architecture is another pair of files in the same folder; nothing
 * here names a particular DLL.
 */
final class PackagedLibrary {
    /** Where the jar keeps its DLLs, as a class loader resource name. */
    static final String RESOURCE_ROOT = "com/brennock/process/native/";

    /** The resource that holds the version, which also names the cache folder. */
    static final String PROPERTIES = RESOURCE_ROOT + "quillstead.properties";

    /** Appended to a DLL's resource name to name the resource with its SHA-256. */
    static final String HASH_SUFFIX = ".sha256";

    private static final Pattern HASH = Pattern.compile("[0-9a-f]{64}");

    /** A version goes into a folder name: letters, digits and . + - _ only, never "." or "..". */
    private static final Pattern VERSION = Pattern.compile("[0-9A-Za-z+_-][0-9A-Za-z.+_-]*");

    /** The DLL's file name, such as {@code Quillstead.dll}. */
    final String fileName;

    /** The resource it was read from, for messages. */
    final String resource;

    /** The DLL's bytes, which match {@link #sha256}. */
    final byte[] bytes;

    /** The recorded SHA-256, 64 lower-case hex digits. */
    final String sha256;

    /** The library's version, from {@link #PROPERTIES}. */
    final String version;

    private PackagedLibrary(
        String fileName, String resource, byte[] bytes, String sha256, String version) {
        this.fileName = fileName;
        this.resource = resource;
        this.bytes = bytes;
        this.sha256 = sha256;
        this.version = version;
    }

    /** The resource name of a DLL in a folder. */
    static String resourceName(String folder, String fileName) {
        return RESOURCE_ROOT + folder + "/" + fileName;
    }

    /** Whether the jar has this DLL for this folder, without reading it. */
    static boolean isPackaged(ClassLoader resources, String folder, String fileName) {
        return resources.getResource(resourceName(folder, fileName)) != null;
    }

    /**
     * Reads a DLL, its recorded hash and the version; null if the jar has no such DLL.
     *
     * @throws IOException if the DLL is there but its hash or the version is missing or malformed,
     *     or the DLL's bytes do not match its hash: a damaged jar, not a missing DLL
     */
    static PackagedLibrary read(ClassLoader resources, String folder, String fileName)
        throws IOException {
        String resource = resourceName(folder, fileName);
        byte[] bytes = readResource(resources, resource);
        if (bytes == null) {
            return null;
        }
        byte[] hashFile = readResource(resources, resource + HASH_SUFFIX);
        if (hashFile == null) {
            throw new IOException(resource + HASH_SUFFIX + " is missing");
        }
        String text = new String(hashFile, StandardCharsets.US_ASCII);
        String sha256 = text.length() >= 64 ? text.substring(0, 64) : text;
        if (!HASH.matcher(sha256).matches()) {
            throw new IOException(resource + HASH_SUFFIX + " does not start with a SHA-256");
        }
        String actual = sha256Hex(bytes, bytes.length);
        if (!actual.equals(sha256)) {
            throw new IOException(resource + " has SHA-256 " + actual + ", but " + resource
                + HASH_SUFFIX + " records " + sha256);
        }
        return new PackagedLibrary(fileName, resource, bytes, sha256, readVersion(resources));
    }

    /** The SHA-256 of the first {@code length} bytes, as 64 lower-case hex digits. */
    static String sha256Hex(byte[] bytes, int length) {
        MessageDigest digest;
        try {
            digest = MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            // Every Java platform must provide SHA-256.
            throw new IllegalStateException(e);
        }
        digest.update(bytes, 0, length);
        StringBuilder hex = new StringBuilder(64);
        for (byte b : digest.digest()) {
            hex.append(Character.forDigit((b >> 4) & 0xf, 16))
                .append(Character.forDigit(b & 0xf, 16));
        }
        return hex.toString();
    }

    private static String readVersion(ClassLoader resources) throws IOException {
        byte[] bytes = readResource(resources, PROPERTIES);
        if (bytes == null) {
            throw new IOException(PROPERTIES + " is missing");
        }
        Properties properties = new Properties();
        properties.load(new ByteArrayInputStream(bytes));
        String version = properties.getProperty("version");
        if (version == null || !VERSION.matcher(version).matches()) {
            throw new IOException(PROPERTIES + " has no usable version: " + version);
        }
        return version;
    }

    private static byte[] readResource(ClassLoader resources, String name) throws IOException {
        try (InputStream in = resources.getResourceAsStream(name)) {
            if (in == null) {
                return null;
            }
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[16384];
            for (int n; (n = in.read(buffer)) != -1;) {
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        }
    }
}
