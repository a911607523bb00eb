'use strict';

// The content of a torrent as a tree of folders and files, built from the
// flat file list of torrents/files. Folders sum up what is below them.
window.fwh = window.fwh || {};

fwh.FileTree = (() => {
    const PRIORITY_IGNORED = 0;
    const PRIORITY_MIXED = -1;

    const newFolder = (name, path) => ({name, path, isFolder: true, children: [], indexes: []});

    // files: [{index, name ("a/b/c"), size, progress, priority, availability}]
    const build = (files) => {
        const root = newFolder('', '');
        const folders = new Map([['', root]]);
        for (const file of files) {
            const parts = String(file.name).split('/');
            let parent = root;
            for (let i = 0; i < (parts.length - 1); ++i) {
                const path = parts.slice(0, i + 1).join('/');
                let folder = folders.get(path);
                if (!folder) {
                    folder = newFolder(parts[i], path);
                    folders.set(path, folder);
                    parent.children.push(folder);
                }
                parent = folder;
            }
            const remaining = (file.priority === PRIORITY_IGNORED) ? 0 : (file.size * (1 - file.progress));
            parent.children.push({
                name: parts[parts.length - 1], path: file.name, isFolder: false, index: file.index, indexes: [file.index]
                , size: file.size, progress: file.progress, priority: file.priority, remaining
                , availability: file.availability});
        }
        summarise(root);
        return root;
    };

    // Folder figures from their children; folders first, then by name.
    const summarise = (folder) => {
        const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: 'base'});
        folder.children.sort((a, b) => ((a.isFolder !== b.isFolder) ? (a.isFolder ? -1 : 1) : collator.compare(a.name, b.name)));
        let size = 0;
        let done = 0;
        let remaining = 0;
        let availabilitySum = 0;
        let availabilitySize = 0;
        const priorities = new Set();
        folder.indexes = [];
        for (const child of folder.children) {
            if (child.isFolder)
                summarise(child);
            folder.indexes.push(...child.indexes);
            size += child.size;
            done += child.size * child.progress;
            remaining += child.remaining;
            if (child.availability >= 0) {
                availabilitySum += child.availability * child.size;
                availabilitySize += child.size;
            }
            priorities.add(child.priority);
        }
        folder.size = size;
        folder.progress = (size > 0) ? (done / size) : 0;
        folder.remaining = remaining;
        folder.availability = (availabilitySize > 0) ? (availabilitySum / availabilitySize) : -1;
        folder.priority = (priorities.size === 1) ? [...priorities][0] : PRIORITY_MIXED;
    };

    // The nodes to draw, depth first, below the expanded folders only.
    const visibleNodes = (root, isExpanded) => {
        const nodes = [];
        const walk = (folder, depth) => {
            for (const child of folder.children) {
                nodes.push({node: child, depth});
                if (child.isFolder && isExpanded(child.path))
                    walk(child, depth + 1);
            }
        };
        walk(root, 0);
        return nodes;
    };

    return {build, visibleNodes, PRIORITY_IGNORED, PRIORITY_MIXED};
})();
