'use strict';

// The RSS tab: the tree of folders and feeds, the articles of the selected
// item and the selected article. Everything a feed sends is set as text; the
// article's description goes through the sanitiser.
window.fwh = window.fwh || {};

fwh.rssView = (() => {
    const POLL_INTERVAL = 5000;
    const SOON = 500;
    const SEPARATOR = '\\';

    const host = fwh.host;
    let root = {};
    let selectedPath = null;        // null: nothing selected
    let selectedArticle = null;     // {feedPath, id}
    const collapsed = new Set();
    let pollTimer = null;
    let lastItems = null;
    let shownDescription = null;    // what the details pane shows now

    const element = (id) => document.getElementById(id);
    const showError = (reason) => {
        element('rssError').textContent = reason ? (reason.message || String(reason)) : '';
    };

    const isFeed = (item) => (item !== null) && (typeof item === 'object') && (typeof item.uid === 'string');
    const joinPath = (parent, name) => ((parent === '') ? name : (parent + SEPARATOR + name));
    const parentPath = (path) => {
        const at = path.lastIndexOf(SEPARATOR);
        return (at < 0) ? '' : path.slice(0, at);
    };

    const itemAt = (path) => {
        if (path === '')
            return root;
        let item = root;
        for (const name of path.split(SEPARATOR)) {
            if (!item || isFeed(item) || !Object.prototype.hasOwnProperty.call(item, name))
                return null;
            item = item[name];
        }
        return item;
    };

    // Feeds below an item with their paths.
    const feedsBelow = (item, path, out) => {
        if (isFeed(item)) {
            out.push({path, feed: item});
            return out;
        }
        for (const [name, child] of Object.entries(item || {}))
            feedsBelow(child, joinPath(path, name), out);
        return out;
    };

    const unreadCount = (item, path) => feedsBelow(item, path, [])
        .reduce((sum, {feed}) => sum + (feed.articles || []).filter((a) => !a.isRead).length, 0);

    // --- tree -------------------------------------------------------------

    const treeEntry = (name, item, path, depth) => {
        const entry = document.createElement('li');
        entry.className = isFeed(item) ? 'feedEntry' : 'folderEntry';
        entry.dataset.path = path;
        entry.setAttribute('role', 'treeitem');
        entry.style.paddingLeft = (4 + depth * 16) + 'px';
        if (path === selectedPath)
            entry.classList.add('selected');
        if (isFeed(item)) {
            if (item.isLoading)
                entry.classList.add('loading');
            if (item.hasError)
                entry.classList.add('error');
            entry.title = item.url || '';
        }
        else {
            entry.classList.toggle('collapsed', collapsed.has(path));
            const twisty = document.createElement('span');
            twisty.className = 'twisty';
            twisty.addEventListener('click', (event) => {
                event.stopPropagation();
                if (collapsed.has(path))
                    collapsed.delete(path);
                else
                    collapsed.add(path);
                drawTree();
            });
            entry.appendChild(twisty);
        }
        const label = document.createElement('span');
        label.className = 'itemName';
        label.textContent = name;
        const count = document.createElement('span');
        count.className = 'unreadCount';
        count.textContent = ' (' + unreadCount(item, path) + ')';
        entry.append(label, count);
        entry.addEventListener('click', () => selectItem(path));
        entry.addEventListener('contextmenu', (event) => {
            event.preventDefault();
            selectItem(path);
            showItemMenu(path, event);
        });
        return entry;
    };

    const drawTree = () => {
        const fragment = document.createDocumentFragment();
        const walk = (folder, path, depth) => {
            for (const [name, item] of Object.entries(folder)) {
                const itemPath = joinPath(path, name);
                fragment.appendChild(treeEntry(name, item, itemPath, depth));
                if (!isFeed(item) && !collapsed.has(itemPath))
                    walk(item, itemPath, depth + 1);
            }
        };
        walk(root, '', 0);
        element('rssFeedTree').replaceChildren(fragment);
    };

    // --- articles ---------------------------------------------------------

    const articlesOf = (path) => {
        const item = (path === null) ? null : itemAt(path);
        if (!item)
            return [];
        const list = [];
        for (const {path: feedPath, feed} of feedsBelow(item, path, [])) {
            for (const article of feed.articles || [])
                list.push({feedPath, article});
        }
        const time = (a) => {
            const value = Date.parse(a.article.date || '');
            return Number.isNaN(value) ? 0 : value;
        };
        return list.sort((a, b) => time(b) - time(a));
    };

    const findArticle = (ref) => {
        if (!ref)
            return null;
        const feed = itemAt(ref.feedPath);
        if (!isFeed(feed))
            return null;
        return (feed.articles || []).find((a) => a.id === ref.id) || null;
    };

    // A one-column grid: the row of the selected article is the current
    // one, and the keyboard moves the selection.
    let shownArticles = [];

    const drawArticles = () => {
        const fragment = document.createDocumentFragment();
        const list = element('rssArticleList');
        let activeId = null;
        shownArticles = articlesOf(selectedPath);
        shownArticles.forEach(({feedPath, article}, index) => {
            const entry = document.createElement('li');
            entry.className = 'articleEntry' + (article.isRead ? '' : ' unread');
            entry.dataset.feed = feedPath;
            entry.dataset.id = article.id;
            entry.id = 'rssArticle' + index;
            entry.setAttribute('role', 'row');
            entry.setAttribute('aria-rowindex', String(index + 1));
            const cell = document.createElement('span');
            cell.setAttribute('role', 'gridcell');
            cell.textContent = article.title || '';
            entry.appendChild(cell);
            const isSelected = !!selectedArticle && (selectedArticle.feedPath === feedPath) && (selectedArticle.id === article.id);
            entry.setAttribute('aria-selected', String(isSelected));
            if (isSelected) {
                entry.classList.add('selected', 'current');
                activeId = entry.id;
            }
            entry.addEventListener('click', () => selectArticle(feedPath, article.id));
            entry.addEventListener('dblclick', () => downloadArticle(feedPath, article.id));
            entry.addEventListener('contextmenu', (event) => {
                event.preventDefault();
                selectArticle(feedPath, article.id);
                showArticleMenu(feedPath, article.id, event);
            });
            fragment.appendChild(entry);
        });
        list.replaceChildren(fragment);
        list.setAttribute('aria-rowcount', String(shownArticles.length));
        if (activeId)
            list.setAttribute('aria-activedescendant', activeId);
        else
            list.removeAttribute('aria-activedescendant');
        drawDetails();
    };

    const onArticleKey = (event) => {
        if ((event.target !== element('rssArticleList')) || (shownArticles.length === 0))
            return;
        const index = shownArticles.findIndex(({feedPath, article}) => !!selectedArticle
            && (selectedArticle.feedPath === feedPath) && (selectedArticle.id === article.id));
        const page = Math.max(1, Math.floor(event.target.clientHeight / 20) - 1);
        let target = fwh.misc.keyMoveTarget(event.key, index, shownArticles.length, page);
        if (target === null) switch (event.key) {
        case ' ': target = Math.max(0, index); break;
        case 'Enter':
            if (index >= 0) {
                event.preventDefault();
                downloadArticle(shownArticles[index].feedPath, shownArticles[index].article.id);
            }
            return;
        case 'ContextMenu':
        case 'F10':
            if ((index >= 0) && ((event.key === 'ContextMenu') || event.shiftKey)) {
                event.preventDefault();
                const rect = document.getElementById('rssArticle' + index).getBoundingClientRect();
                showArticleMenu(shownArticles[index].feedPath, shownArticles[index].article.id
                    , {clientX: rect.left + 20, clientY: rect.bottom});
            }
            return;
        default:
            return;
        }
        event.preventDefault();
        selectArticle(shownArticles[target].feedPath, shownArticles[target].article.id);
        const row = document.getElementById('rssArticle' + target);
        if (row)
            row.scrollIntoView({block: 'nearest'});
    };

    const drawDetails = () => {
        const article = findArticle(selectedArticle);
        const title = element('rssDetailsTitle');
        const meta = element('rssDetailsMeta');
        const description = element('rssDetailsDescription');
        element('rssDetailsActions').hidden = !article;
        if (!article) {
            shownDescription = null;
            title.replaceChildren();
            meta.replaceChildren();
            description.replaceChildren();
            return;
        }
        title.replaceChildren(host.linkOrText(document, article.title || '', article.link));
        const lines = [];
        if (article.date)
            lines.push('FWH_TR(Date: )FWH_TR[CONTEXT=RSSWidget]' + article.date);
        if (article.author)
            lines.push('FWH_TR(Author: )FWH_TR[CONTEXT=RSSWidget]' + article.author);
        meta.replaceChildren(...lines.map((line) => {
            const div = document.createElement('div');
            div.textContent = line;
            return div;
        }));
        element('downloadArticleButton').disabled = !(host.isWebLink(article.torrentURL) || host.isMagnet(article.torrentURL));
        element('openArticleButton').disabled = !host.isWebLink(article.link);
        // the article's own markup, only in its safe form
        const key = selectedArticle.feedPath + '\u0000' + article.id + '\u0000' + (article.description || '');
        if (shownDescription !== key) {
            shownDescription = key;
            description.replaceChildren(fwh.sanitizer.sanitize(article.description || '', document));
        }
    };

    const selectItem = (path) => {
        if (selectedPath !== path) {
            selectedPath = path;
            selectedArticle = null;
        }
        drawTree();
        drawArticles();
    };

    const selectArticle = (feedPath, id) => {
        selectedArticle = {feedPath, id};
        const article = findArticle(selectedArticle);
        if (article && !article.isRead) {
            article.isRead = true;
            host.post('rss/markAsRead', {itemPath: feedPath, articleId: id}).catch(showError);
            drawTree();
        }
        drawArticles();
    };

    const downloadArticle = (feedPath, id) => {
        const article = findArticle({feedPath, id});
        if (article && !host.downloadTorrent(article.torrentURL))
            showError('FWH_TR(Invalid link)FWH_TR[CONTEXT=RSSWidget]');
    };

    // --- actions ----------------------------------------------------------

    const refreshSoon = () => schedule(SOON);

    const markRead = (path) => host.post('rss/markAsRead', {itemPath: path}).then(refreshSoon, showError);
    const refreshItem = (path) => host.post('rss/refreshItem', {itemPath: path}).then(refreshSoon, showError);

    // The folder a new item goes into: the selected folder, or the folder
    // of the selected feed.
    const targetFolder = () => {
        if (selectedPath === null)
            return '';
        return isFeed(itemAt(selectedPath)) ? parentPath(selectedPath) : selectedPath;
    };

    const openDialog = (title, url, height) => host.openDialog({title, url, width: 420, height}, refreshSoon);

    const newFeed = () => openDialog('FWH_TR(Please type a RSS feed URL)FWH_TR[CONTEXT=RSSWidget]'
        , 'newfeed.html?path=' + encodeURIComponent(targetFolder()), 150);
    const newFolder = () => openDialog('FWH_TR(Please choose a folder name)FWH_TR[CONTEXT=RSSWidget]'
        , 'newfolder.html?path=' + encodeURIComponent(targetFolder()), 150);
    const rename = (path) => openDialog('FWH_TR(Rename)FWH_TR[CONTEXT=RSSWidget]'
        , 'rename_feed.html?oldPath=' + encodeURIComponent(path), 150);
    const remove = (path) => openDialog('FWH_TR(Deletion confirmation)FWH_TR[CONTEXT=RSSWidget]'
        , 'confirmfeeddeletion.html?paths=' + encodeURIComponent(JSON.stringify([path])), 130);

    const showItemMenu = (path, event) => {
        const item = itemAt(path);
        const items = [
            {text: 'FWH_TR(Update)FWH_TR[CONTEXT=RSSWidget]', action: () => refreshItem(path)},
            {text: 'FWH_TR(Mark items read)FWH_TR[CONTEXT=RSSWidget]', action: () => markRead(path)},
            {separator: true},
            {text: 'FWH_TR(Rename...)FWH_TR[CONTEXT=RSSWidget]', action: () => rename(path)},
            {text: 'FWH_TR(Delete)FWH_TR[CONTEXT=RSSWidget]', action: () => remove(path)},
            {separator: true},
            {text: 'FWH_TR(New subscription...)FWH_TR[CONTEXT=RSSWidget]', action: newFeed},
            {text: 'FWH_TR(New folder...)FWH_TR[CONTEXT=RSSWidget]', action: newFolder},
        ];
        if (isFeed(item) && host.isWebLink(item.url)) {
            items.push({separator: true}, {text: 'FWH_TR(Copy feed URL)FWH_TR[CONTEXT=RSSWidget]'
                , action: () => navigator.clipboard.writeText(item.url).catch(showError)});
        }
        fwh.ContextMenu.show(items, event.clientX, event.clientY, 'FWH_TR(RSS Feeds)FWH_TR[CONTEXT=FeedListWidget]');
    };

    const showArticleMenu = (feedPath, id, event) => {
        const article = findArticle({feedPath, id});
        if (!article)
            return;
        fwh.ContextMenu.show([
            {text: 'FWH_TR(Download torrent)FWH_TR[CONTEXT=RSSWidget]'
                , disabled: !(host.isWebLink(article.torrentURL) || host.isMagnet(article.torrentURL))
                , action: () => downloadArticle(feedPath, id)},
            {text: 'FWH_TR(Open news URL)FWH_TR[CONTEXT=RSSWidget]', disabled: !host.isWebLink(article.link)
                , action: () => host.openWebPage(article.link)},
        ], event.clientX, event.clientY, 'FWH_TR(Torrents: (double-click to download))FWH_TR[CONTEXT=RSSWidget]');
    };

    // --- polling ----------------------------------------------------------

    // Only while the RSS tab is in view; a hidden tab checks again later.
    const isInView = () => {
        const top = host.main();
        return !top || !top.fwh.mainTabs || (top.fwh.mainTabs.current() === 'rss');
    };

    const schedule = (delay) => {
        clearTimeout(pollTimer);
        pollTimer = setTimeout(load, delay);
    };

    const load = () => {
        clearTimeout(pollTimer);
        if (!isInView()) {
            schedule(POLL_INTERVAL);
            return;
        }
        host.getJson('rss/items', {withData: 'true'}).then((items) => {
            showError('');
            // an unchanged reply leaves the lists as they are, with the
            // elements the user is pointing at
            const text = JSON.stringify(items);
            if (text === lastItems)
                return;
            lastItems = text;
            root = (items && (typeof items === 'object')) ? items : {};
            if ((selectedPath !== null) && !itemAt(selectedPath))
                selectedPath = null;
            drawTree();
            drawArticles();
        }, showError).finally(() => schedule(POLL_INTERVAL));
    };

    const toggleDownloader = () => {
        const panel = element('rssDownloaderPanel');
        const show = panel.hidden;
        if (show) {
            const {frame, created} = host.embeddedFrame(panel, 'rssDownloaderFrame'
                , 'FWH_TR(RSS Downloader)FWH_TR[CONTEXT=AutomatedRssDownloader]', 'rssDownloader.html');
            // feeds and categories may have changed meanwhile
            if (!created && frame.contentWindow.fwh && frame.contentWindow.fwh.rssDownloader)
                frame.contentWindow.fwh.rssDownloader.reload();
        }
        panel.hidden = !show;
        element('rssReader').hidden = show;
        if (!show)
            refreshSoon();
    };

    const init = () => {
        element('rssArticleList').addEventListener('keydown', onArticleKey);
        element('rssArticleList').addEventListener('click', () => element('rssArticleList').focus({preventScroll: true}));
        element('newFeedButton').addEventListener('click', newFeed);
        element('markReadButton').addEventListener('click', () => markRead((selectedPath === null) ? '' : selectedPath));
        element('updateAllButton').addEventListener('click', () => refreshItem(''));
        element('rssDownloaderButton').addEventListener('click', toggleDownloader);
        element('downloadArticleButton').addEventListener('click', () => {
            if (selectedArticle)
                downloadArticle(selectedArticle.feedPath, selectedArticle.id);
        });
        element('openArticleButton').addEventListener('click', () => {
            const article = findArticle(selectedArticle);
            if (article)
                host.openWebPage(article.link);
        });
        element('rssFeedColumn').addEventListener('contextmenu', (event) => {
            if (event.target.closest('li'))
                return;
            event.preventDefault();
            selectedPath = null;
            fwh.ContextMenu.show([
                {text: 'FWH_TR(New subscription...)FWH_TR[CONTEXT=RSSWidget]', action: newFeed},
                {text: 'FWH_TR(New folder...)FWH_TR[CONTEXT=RSSWidget]', action: newFolder},
            ], event.clientX, event.clientY, 'FWH_TR(RSS Feeds)FWH_TR[CONTEXT=FeedListWidget]');
        });
        host.getJson('app/preferences').then((prefs) => {
            element('rssDisabledNotice').hidden = !!prefs.rss_processing_enabled;
        }, showError);
        load();
    };

    document.addEventListener('DOMContentLoaded', init);
    return {reload: refreshSoon, closeDownloader: () => { if (!element('rssDownloaderPanel').hidden) toggleDownloader(); }};
})();
