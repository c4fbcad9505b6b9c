package com.brennock.process;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * What the loader's tests share: a resource tree laid out like the jar's, settings for a made-up
 * VM, a linker that records instead of loading, and a search for leftover temporary files. Plain
 * Java without JUnit, so that the child VMs of {@link ConcurrentExtractionTest} can use it too.
 */
final class LoaderFixture {
    static final String VERSION = "3.1.4-test";

    private LoaderFixture() {}

    /** Made-up DLL bytes, different for each seed, long enough to be written in several parts. */
    static byte[] dllBytes(int seed) {
        byte[] bytes = new byte[40000 + seed];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) (i * 31 + seed * 7 + (i >> 8));
        }
        return bytes;
    }

    /** The resource tree's root under a test folder. */
    static Path resourceRoot(Path base) { return base.resolve("resources"); }

    /**
     * Writes a DLL and its hash file under the resource root, as the build does, plus the version
     * resource.
     */
    static void packDll(Path base, String folder, String fileName, byte[] bytes) {
        String hash = PackagedLibrary.sha256Hex(bytes, bytes.length);
        write(base, PackagedLibrary.resourceName(folder, fileName), bytes);
        write(base, PackagedLibrary.resourceName(folder, fileName) + PackagedLibrary.HASH_SUFFIX,
            (hash + "  " + fileName + "\n").getBytes(StandardCharsets.US_ASCII));
        write(base, PackagedLibrary.PROPERTIES,
            ("version=" + VERSION + "\n").getBytes(StandardCharsets.US_ASCII));
    }

    /** Writes one resource under the resource root, replacing what was there. */
    static void write(Path base, String resource, byte[] bytes) {
        try {
            Path file = resourceRoot(base).resolve(resource);
            Files.createDirectories(file.getParent());
            Files.write(file, bytes);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** A class loader that sees the resource root only (not the test's own class path). */
    static ClassLoader resources(Path base) {
        try {
            Files.createDirectories(resourceRoot(base));
            return new URLClassLoader(new URL[] {resourceRoot(base).toUri().toURL()}, null);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** A class loader over a jar file. */
    static ClassLoader jar(Path jar) {
        try {
            return new URLClassLoader(new URL[] {jar.toUri().toURL()}, null);
        } catch (MalformedURLException e) {
            throw new IllegalArgumentException(e);
        }
    }

    /**
     * Settings of a Windows VM whose {@code %LOCALAPPDATA%} is {@code base/appdata} and whose
     * temporary folder is {@code base/tmp}, both created; the user is this one.
     */
    static NativeLibrary.Settings windows(String osArch, Path base, ClassLoader resources) {
        NativeLibrary.Settings settings = new NativeLibrary.Settings();
        settings.osName = "Windows 10";
        settings.osArch = osArch;
        settings.localAppData = createDirectory(base.resolve("appdata")).toString();
        settings.tmpDir = createDirectory(base.resolve("tmp")).toString();
        settings.userName = System.getProperty("user.name");
        settings.resources = resources;
        return settings;
    }

    /** Where a DLL with these bytes lands under a cache root ({@code .../Quillstead}). */
    static Path cacheFile(Path root, String fileName, byte[] bytes) {
        String hash = PackagedLibrary.sha256Hex(bytes, bytes.length);
        return root.resolve(VERSION + "-" + hash.substring(0, 16)).resolve(fileName);
    }

    /** The cache root under {@code %LOCALAPPDATA%} of {@link #windows}. */
    static Path appDataRoot(Path base) {
        return base.resolve("appdata").resolve(LibraryCache.APPLICATION_FOLDER);
    }

    /** The per-user cache root under the temporary folder of {@link #windows}. */
    static Path temporaryRoot(Path base) {
        return base.resolve("tmp").resolve(LibraryCache.TEMPORARY_FOLDER_PREFIX
            + LibraryCache.fileNamePart(System.getProperty("user.name")));
    }

    /** Every temporary file of the extraction below a folder. */
    static List<Path> temporaries(Path folder) {
        if (!Files.exists(folder)) {
            return Collections.emptyList();
        }
        try (Stream<Path> files = Files.walk(folder)) {
            return files
                .filter(f -> f.getFileName().toString().endsWith(LibraryCache.TEMPORARY_SUFFIX))
                .collect(Collectors.toList());
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private static Path createDirectory(Path directory) {
        try {
            return Files.createDirectories(directory);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** One call of {@link RecordingLinker#load}: the path and the file's bytes at that moment. */
    static final class Load {
        final String path;
        final byte[] bytes;

        Load(String path, byte[] bytes) {
            this.path = path;
            this.bytes = bytes;
        }
    }

    /**
     * Records what would be loaded, reading the file's bytes at the moment of the call, as the VM
     * would. {@code loadLibrary} fails, as it does on a VM without the DLL on its library path,
     * unless made to succeed.
     */
    static final class RecordingLinker implements NativeLibrary.Linker {
        static final String NOT_ON_PATH = "no Quillstead in java.library.path: /nowhere";

        final List<Load> loads = Collections.synchronizedList(new ArrayList<>());
        final List<String> byName = Collections.synchronizedList(new ArrayList<>());
        private final boolean libraryOnPath;

        RecordingLinker(boolean libraryOnPath) { this.libraryOnPath = libraryOnPath; }

        RecordingLinker() { this(false); }

        @Override
        public void load(String path) {
            try {
                loads.add(new Load(path, Files.readAllBytes(java.nio.file.Paths.get(path))));
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        @Override
        public void loadLibrary(String name) {
            byName.add(name);
            if (!libraryOnPath) {
                throw new UnsatisfiedLinkError(NOT_ON_PATH);
            }
        }
    }
}
