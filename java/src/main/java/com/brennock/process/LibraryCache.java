package com.brennock.process;

import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.InvalidPathException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Extracts a DLL from the jar into a per-user cache folder and has it loaded from there.
 *
 * <h2>Why extraction is safe with many threads and VMs at once</h2>
 *
 * The cache file {@code <folder>/Quillstead.dll} is only ever created by renaming a complete
 * temporary file over it: each extractor writes its own temporary file (a fresh random name in the
 * same folder, so the rename stays on one volume and is atomic), forces it to disk and renames it.
 * A reader therefore sees no file, an older complete file or a new complete file, never a partial
 * one; a VM killed while writing leaves only a temporary file, which is never loaded and is deleted
 * once it is an hour old. Every extractor writes the same bytes, so which rename wins does not
 * matter. A rename that fails (on Windows, because another VM holds or has loaded the file) is not
 * an error: the extractor looks again and finds the other VM's good file.
 *
 * <h2>The file checked is the file loaded</h2>
 *
 * The cache file is opened, hashed through that handle, and loaded while the handle is still open.
 * On Windows the handle is opened without write or delete sharing, so from the hash until the load
 * has mapped the image nobody can write to, rename, replace or delete the file: a swap after the
 * check is refused by Windows. (The VM's own open for loading only reads, which the handle shares.)
 * Where the VM offers no such open (another file system, or a VM without the JDK's extended open
 * options) the check and the load are by path. Another extractor may rename its copy over the
 * file in between, but that copy holds the same bytes; any other swap needs write access to the
 * cache folder, which the user alone has (see below), and the user could equally replace the jar.
 * What stays open even on Windows: a folder on the path replaced by a link between the hash and the
 * load, again only by someone who can write the user's own folders.
 *
 * <h2>Who can write the folder</h2>
 *
 * The first choice is {@code %LOCALAPPDATA%\Quillstead\}, which Windows makes per-user. The second
 * is {@code <java.io.tmpdir>/quillstead-<user>/}, a folder in what may be a world-writable
 * directory: where the file system has POSIX permissions it is created for the owner alone, and an
 * existing one is used only if it is a real directory (not a link) owned by the user, its group and
 * other permission bits then cleared. Nothing is written outside these folders.
 */
final class LibraryCache {
    /** The folder under {@code %LOCALAPPDATA%}. */
    static final String APPLICATION_FOLDER = "Quillstead";

    /** The per-user folder under {@code java.io.tmpdir} is this plus the user name. */
    static final String TEMPORARY_FOLDER_PREFIX = "quillstead-";

    /** Temporary files are the DLL's name, a dot, a random part and this. */
    static final String TEMPORARY_SUFFIX = ".tmp";

    /** A temporary file this old was left by a VM that stopped while extracting. */
    static final long STALE_MILLIS = 60L * 60 * 1000;

    /**
     * How many times to look for a good file and, failing that, put one in place. Each round that
     * does not end in a load lost a rename to another extractor, whose file the next round finds.
     */
    private static final int ATTEMPTS = 8;

    private static final Set<PosixFilePermission> OWNER_ONLY =
        Collections.unmodifiableSet(PosixFilePermissions.fromString("rwx------"));

    /** How the cache file is opened on Windows; null on a VM that cannot open it so. */
    static final OpenOption[] PINNED_OPEN = pinnedOpenOptions();

    private static final OpenOption[] PLAIN_OPEN = {
        StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS};

    private LibraryCache() {}

    /**
     * Loads the DLL from the first cache folder that holds or takes a good copy: the one under
     * {@code localAppData} (skipped when that is null or empty: not Windows, or a stripped
     * environment), then the user's own under {@code tmpDir}.
     *
     * @throws UnsatisfiedLinkError naming each folder and why it could not serve; or the linker's
     *     own error, which is not retried elsewhere since the same bytes would fail again
     */
    static void load(PackagedLibrary library, String localAppData, String tmpDir, String userName,
        NativeLibrary.Linker linker) {
        String leaf = library.version + "-" + library.sha256.substring(0, 16);
        List<String> failures = new ArrayList<>();
        if (localAppData != null && !localAppData.isEmpty()
            && tryFolder(localAppData, APPLICATION_FOLDER, null, leaf, library, linker, failures)) {
            return;
        }
        if (tryFolder(tmpDir, TEMPORARY_FOLDER_PREFIX + fileNamePart(userName), userName, leaf,
                library, linker, failures)) {
            return;
        }
        throw new UnsatisfiedLinkError("could not extract " + library.resource
            + " into a cache folder: " + String.join("; ", failures) + ". Set the system property "
            + NativeLibrary.PATH_PROPERTY + " to a folder that holds " + library.fileName
            + " to load it from there instead");
    }

    /**
     * Loads from {@code <base>/<rootName>/<leaf>}. {@code owner} is null for a base that is the
     * user's own, else the user who must own {@code <base>/<rootName>} alone. False, with the
     * reason added to {@code failures}, if the folder cannot serve.
     */
    private static boolean tryFolder(String base, String rootName, String owner, String leaf,
        PackagedLibrary library, NativeLibrary.Linker linker, List<String> failures) {
        String folder = base + File.separator + rootName + File.separator + leaf;
        try {
            Path root = Paths.get(base, rootName);
            folder = root.resolve(leaf).toString();
            // The base folder (%LOCALAPPDATA% or java.io.tmpdir) is the system's to make: a
            // missing one is not created, so nothing appears outside the cache folder.
            if (!Files.isDirectory(Paths.get(base))) {
                throw new IOException(base + " is not a directory");
            }
            if (owner != null) {
                makePrivate(root, owner);
            }
            Files.createDirectories(root.resolve(leaf));
            extractAndLoad(root.resolve(leaf), library, linker);
            return true;
        } catch (IOException | InvalidPathException e) {
            failures.add(folder + " (" + e + ")");
            return false;
        }
    }

    private static void extractAndLoad(
        Path folder, PackagedLibrary library, NativeLibrary.Linker linker) throws IOException {
        Path target = folder.resolve(library.fileName).toAbsolutePath();
        removeStaleTemporaries(folder, library.fileName);
        IOException lostRename = null;
        for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
            if (loadIfIntact(target, library, linker)) {
                return;
            }
            lostRename = place(folder, target, library);
        }
        throw new IOException(
            target + " did not hold the jar's bytes after " + ATTEMPTS + " attempts", lostRename);
    }

    /**
     * Hashes the file through one handle and, while that handle is open, has it loaded. False if
     * the file is missing, unreadable, not a regular file or holds other bytes.
     */
    private static boolean loadIfIntact(
        Path target, PackagedLibrary library, NativeLibrary.Linker linker) {
        FileChannel channel = null;
        try {
            channel = openPinned(target);
            if (!holds(channel, library)) {
                return false;
            }
            linker.load(target.toString());
            return true;
        } catch (IOException e) {
            // Missing, a link or a folder, or held open by someone writing it: put a good copy in
            // place, which replaces a link or file and fails on a folder.
            return false;
        } finally {
            closeQuietly(channel);
        }
    }

    private static FileChannel openPinned(Path target) throws IOException {
        if (PINNED_OPEN != null) {
            try {
                return FileChannel.open(target, new HashSet<>(Arrays.asList(PINNED_OPEN)));
            } catch (UnsupportedOperationException e) {
                // Not a Windows file system: the extended options mean nothing here.
            }
        }
        return FileChannel.open(target, new HashSet<>(Arrays.asList(PLAIN_OPEN)));
    }

    private static boolean holds(FileChannel channel, PackagedLibrary library) throws IOException {
        if (channel.size() != library.bytes.length) {
            return false;
        }
        ByteBuffer content = ByteBuffer.allocate(library.bytes.length);
        while (content.hasRemaining()) {
            if (channel.read(content) < 0) {
                return false;
            }
        }
        return PackagedLibrary.sha256Hex(content.array(), content.position())
            .equals(library.sha256);
    }

    /**
     * Puts a complete copy in place: a new temporary file in the same folder, forced to disk, then
     * renamed over the target in one step. Returns the rename's failure, or null.
     *
     * @throws IOException if the folder takes no new file: the location cannot serve
     */
    private static IOException place(Path folder, Path target, PackagedLibrary library)
        throws IOException {
        Path temporary = Files.createTempFile(folder, library.fileName + ".", TEMPORARY_SUFFIX);
        try {
            try (FileChannel out = FileChannel.open(temporary, StandardOpenOption.WRITE)) {
                ByteBuffer bytes = ByteBuffer.wrap(library.bytes);
                while (bytes.hasRemaining()) {
                    out.write(bytes);
                }
                // The rename must never make visible a file whose bytes are not on disk yet: after
                // a crash the folder would hold a complete-looking name with missing content.
                out.force(true);
            }
            try {
                Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE);
                return null;
            } catch (IOException e) {
                return e;
            }
        } finally {
            try {
                Files.deleteIfExists(temporary);
            } catch (IOException e) {
                // Left for the stale-file sweep of a later extraction.
            }
        }
    }

    /**
     * Deletes temporary files left by VMs that stopped while extracting. A live extractor's file
     * is minutes younger than the limit; should one be deleted all the same, its rename fails and
     * it looks again, so this is never more than a retry.
     */
    private static void removeStaleTemporaries(Path folder, final String fileName) {
        long cutoff = System.currentTimeMillis() - STALE_MILLIS;
        DirectoryStream.Filter<Path> temporaries = new DirectoryStream.Filter<Path>() {
            @Override
            public boolean accept(Path entry) {
                String name = entry.getFileName().toString();
                return name.startsWith(fileName + ".") && name.endsWith(TEMPORARY_SUFFIX);
            }
        };
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder, temporaries)) {
            for (Path entry : entries) {
                try {
                    if (Files.getLastModifiedTime(entry, LinkOption.NOFOLLOW_LINKS).toMillis()
                        < cutoff) {
                        Files.deleteIfExists(entry);
                    }
                } catch (IOException e) {
                    // Gone already, or not deletable by this user: harmless either way.
                }
            }
        } catch (IOException | DirectoryIteratorException e) {
            // An unreadable folder fails the extraction itself, with a better message.
        }
    }

    /**
     * Makes sure a folder in a shared directory is the user's alone, creating it if need be.
     * Without POSIX permissions (Windows) the folder is created as it is: there {@code
     * java.io.tmpdir} is the user's own {@code %LOCALAPPDATA%\Temp} unless set otherwise.
     */
    private static void makePrivate(Path root, String userName) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(
            root, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
        if (view == null) {
            Files.createDirectories(root);
            return;
        }
        try {
            Files.createDirectory(root, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
        } catch (FileAlreadyExistsException e) {
            // Made earlier, by this user or by someone else: the checks below tell which.
        }
        PosixFileAttributes attributes = view.readAttributes();
        if (!attributes.isDirectory()) {
            throw new IOException(root + " is not a directory (a link or a file is in the way)");
        }
        UserPrincipal user =
            root.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(userName);
        if (!attributes.owner().equals(user)) {
            throw new IOException(
                root + " belongs to " + attributes.owner().getName() + ", not to " + userName);
        }
        if (!OWNER_ONLY.containsAll(attributes.permissions())) {
            view.setPermissions(OWNER_ONLY);
        }
    }

    /** A user name as part of a folder name: anything but letters, digits, . - _ becomes _. */
    static String fileNamePart(String userName) {
        StringBuilder part = new StringBuilder();
        for (char c : userName.toCharArray()) {
            boolean plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
            part.append(plain ? c : '_');
        }
        return part.length() == 0 ? "_" : part.toString();
    }

    /**
     * READ without write or delete sharing, by the JDK's Windows-only extended open options; null
     * if this VM lacks them. They are looked up by name: they are not part of the Java SE API.
     */
    private static OpenOption[] pinnedOpenOptions() {
        List<OpenOption> options = new ArrayList<>();
        options.add(StandardOpenOption.READ);
        options.add(LinkOption.NOFOLLOW_LINKS);
        try {
            Class<?> extended = Class.forName("com.sun.nio.file.ExtendedOpenOption");
            for (Object constant : extended.getEnumConstants()) {
                String name = ((Enum<?>) constant).name();
                if (name.equals("NOSHARE_WRITE") || name.equals("NOSHARE_DELETE")) {
                    options.add((OpenOption) constant);
                }
            }
        } catch (ClassNotFoundException | RuntimeException e) {
            return null;
        }
        return options.size() == 4 ? options.toArray(new OpenOption[0]) : null;
    }

    private static void closeQuietly(FileChannel channel) {
        if (channel != null) {
            try {
                channel.close();
            } catch (IOException e) {
                // Opened for reading only: nothing is lost.
            }
        }
    }
}
