'use strict';

// The download-rule editor inside the RSS tab: the rules, the definition of
// the selected one and the articles it matches now. A rule is always sent
// whole, the stored definition with the edited fields over it, so that
// fields this editor does not show keep their values.
window.fwh = window.fwh || {};

fwh.rssDownloader = (() => {
    const host = fwh.host;
    let rules = {};
    let selectedRule = null;
    let feeds = [];     // [{name, url}]
    let categories = [];

    const element = (id) => document.getElementById(id);
    const showError = (reason) => {
        element('rulesError').textContent = reason ? (reason.message || String(reason)) : '';
    };

    const collectFeeds = (folder, out) => {
        for (const [name, item] of Object.entries(folder || {})) {
            if (item && (typeof item.uid === 'string'))
                out.push({name, url: item.url});
            else if (item && (typeof item === 'object'))
                collectFeeds(item, out);
        }
        return out;
    };

    const option = (value, text) => {
        const entry = document.createElement('option');
        entry.value = value;
        entry.textContent = text;
        return entry;
    };

    // --- the rule list ----------------------------------------------------

    const drawRules = () => {
        const fragment = document.createDocumentFragment();
        for (const name of Object.keys(rules).sort((a, b) => a.localeCompare(b))) {
            const entry = document.createElement('li');
            entry.dataset.name = name;
            entry.classList.toggle('selected', name === selectedRule);
            const box = document.createElement('input');
            box.type = 'checkbox';
            box.checked = !!rules[name].enabled;
            box.setAttribute('aria-label', 'FWH_TR(Enabled)FWH_TR[CONTEXT=AutomatedRssDownloader]');
            box.addEventListener('click', (event) => event.stopPropagation());
            box.addEventListener('change', () => saveRule(name, Object.assign({}, rules[name], {enabled: box.checked})));
            const label = document.createElement('span');
            label.textContent = name;
            entry.append(box, label);
            entry.addEventListener('click', () => selectRule(name));
            fragment.appendChild(entry);
        }
        element('rulesList').replaceChildren(fragment);
    };

    const selectRule = (name) => {
        selectedRule = Object.prototype.hasOwnProperty.call(rules, name) ? name : null;
        drawRules();
        fillEditor();
        loadMatches();
    };

    // --- the editor -------------------------------------------------------

    // A season, 'x', then episodes, open ranges and ranges, each ended by
    // ';' (the last one too): '1x2;', '2x10-;', '1x2-5;3-;'. Any other text
    // would never match a title, so it is refused before it is saved.
    const EPISODE_FILTER = /^\d{1,4}x(?:\d{1,4}(?:-(?:\d{1,4})?)?;)+$/i;
    const isValidEpisodeFilter = (text) => (text === '') || EPISODE_FILTER.test(text);

    const checkEpisodeFilter = () => {
        const field = element('episodeFilterText');
        const valid = isValidEpisodeFilter(field.value.trim());
        field.setCustomValidity(valid ? '' : 'FWH_TR(Invalid episode filter. Example: 1x2;8-15;5;30-;)FWH_TR[CONTEXT=AutomatedRssDownloader]');
        field.setAttribute('aria-invalid', valid ? 'false' : 'true');
        return valid;
    };

    const fillEditor = () => {
        const rule = (selectedRule === null) ? null : rules[selectedRule];
        element('ruleFields').disabled = !rule;
        const r = rule || {};
        element('useRegEx').checked = !!r.useRegex;
        element('mustContainText').value = r.mustContain || '';
        element('mustNotContainText').value = r.mustNotContain || '';
        element('episodeFilterText').value = r.episodeFilter || '';
        checkEpisodeFilter();
        element('useSmartFilter').checked = !!r.smartFilter;
        element('ignoreDaysValue').value = r.ignoreDays || 0;
        element('addPausedCombobox').value = (r.addPaused === true) ? 'always' : ((r.addPaused === false) ? 'never' : 'default');
        element('contentLayoutCombobox').value = ['Original', 'Subfolder', 'NoSubfolder'].includes(r.torrentContentLayout)
            ? r.torrentContentLayout : 'Default';
        element('savetoDifferentDir').checked = !!r.savePath;
        element('saveToText').value = r.savePath || '';
        element('saveToText').disabled = !r.savePath;

        const categorySelect = element('assignCategoryCombobox');
        const names = [...categories];
        if (r.assignedCategory && !names.includes(r.assignedCategory))
            names.push(r.assignedCategory);
        categorySelect.replaceChildren(option('', ''), ...names.sort((a, b) => a.localeCompare(b)).map((n) => option(n, n)));
        categorySelect.value = r.assignedCategory || '';

        const affected = new Set(r.affectedFeeds || []);
        element('rssDownloaderFeeds').replaceChildren(...feeds.map((feed) => {
            const entry = document.createElement('li');
            const label = document.createElement('label');
            const box = document.createElement('input');
            box.type = 'checkbox';
            box.dataset.url = feed.url;
            box.checked = affected.has(feed.url);
            const text = document.createElement('span');
            text.textContent = ' ' + feed.name;
            label.title = feed.url;
            label.append(box, text);
            entry.appendChild(label);
            return entry;
        }));
    };

    const editedRule = () => {
        const rule = Object.assign({}, rules[selectedRule]);
        rule.useRegex = element('useRegEx').checked;
        rule.mustContain = element('mustContainText').value;
        rule.mustNotContain = element('mustNotContainText').value;
        rule.episodeFilter = element('episodeFilterText').value.trim();
        rule.smartFilter = element('useSmartFilter').checked;
        rule.ignoreDays = Math.max(0, Number.parseInt(element('ignoreDaysValue').value, 10) || 0);
        rule.addPaused = {always: true, never: false}[element('addPausedCombobox').value] ?? null;
        const layout = element('contentLayoutCombobox').value;
        rule.torrentContentLayout = (layout === 'Default') ? null : layout;
        rule.savePath = element('savetoDifferentDir').checked ? element('saveToText').value.trim() : '';
        rule.assignedCategory = element('assignCategoryCombobox').value;
        rule.affectedFeeds = [...element('rssDownloaderFeeds').querySelectorAll('input[type="checkbox"]')]
            .filter((box) => box.checked).map((box) => box.dataset.url);
        return rule;
    };

    const saveRule = (name, rule) => {
        showError('');
        return host.post('rss/setRule', {ruleName: name, ruleDef: JSON.stringify(rule)}).then(() => {
            rules[name] = rule;
            return loadRules();
        }, showError);
    };

    // --- matches ----------------------------------------------------------

    const loadMatches = () => {
        const list = element('matchingArticles');
        if (selectedRule === null) {
            list.replaceChildren();
            return Promise.resolve();
        }
        const name = selectedRule;
        return host.getJson('rss/matchingArticles', {ruleName: name}).then((matches) => {
            if (name !== selectedRule)
                return;
            const fragment = document.createDocumentFragment();
            for (const [feedName, titles] of Object.entries(matches || {})) {
                const group = document.createElement('li');
                group.className = 'matchFeed';
                group.textContent = feedName;
                fragment.appendChild(group);
                for (const title of Array.isArray(titles) ? titles : []) {
                    const entry = document.createElement('li');
                    entry.className = 'matchArticle';
                    entry.textContent = title;
                    fragment.appendChild(entry);
                }
            }
            list.replaceChildren(fragment);
        }, showError);
    };

    // --- loading ----------------------------------------------------------

    const loadRules = () => host.getJson('rss/rules').then((list) => {
        rules = (list && (typeof list === 'object')) ? list : {};
        if ((selectedRule !== null) && !Object.prototype.hasOwnProperty.call(rules, selectedRule))
            selectedRule = null;
        drawRules();
        fillEditor();
        return loadMatches();
    }, showError);

    const load = () => Promise.all([
        host.getJson('rss/items').then((items) => { feeds = collectFeeds(items, []); }, showError),
        host.getJson('torrents/categories').then((list) => { categories = Object.keys(list || {}); }, showError),
        host.getJson('app/preferences').then((prefs) => {
            element('autoDownloadDisabledNotice').hidden = !!prefs.rss_auto_downloading_enabled;
        }, showError),
    ]).then(loadRules);

    // --- dialogs ----------------------------------------------------------

    const openDialog = (title, url, onAccept) => host.openDialog({title, url, width: 420, height: 150}, onAccept);

    const addRule = () => openDialog('FWH_TR(New rule name)FWH_TR[CONTEXT=AutomatedRssDownloader]'
        , 'newrule.html?existing=' + encodeURIComponent(JSON.stringify(Object.keys(rules)))
        , (name) => loadRules().then(() => selectRule(name)));

    const renameRule = () => {
        if (selectedRule === null)
            return;
        openDialog('FWH_TR(Rule renaming)FWH_TR[CONTEXT=AutomatedRssDownloader]'
            , 'rename_rule.html?rule=' + encodeURIComponent(selectedRule)
                + '&existing=' + encodeURIComponent(JSON.stringify(Object.keys(rules)))
            , (name) => loadRules().then(() => selectRule(name)));
    };

    const deleteRule = () => {
        if (selectedRule === null)
            return;
        openDialog('FWH_TR(Rule deletion confirmation)FWH_TR[CONTEXT=AutomatedRssDownloader]'
            , 'confirmruledeletion.html?rules=' + encodeURIComponent(JSON.stringify([selectedRule])), loadRules);
    };

    // The dialog only asks; the rule is saved here, without its episodes.
    const clearEpisodes = () => {
        if (selectedRule === null)
            return;
        const name = selectedRule;
        openDialog('FWH_TR(Clear downloaded episodes)FWH_TR[CONTEXT=AutomatedRssDownloader]'
            , 'confirmruleclear.html?rules=' + encodeURIComponent(JSON.stringify([name]))
            , () => saveRule(name, Object.assign({}, rules[name], {previouslyMatchedEpisodes: []})));
    };

    const init = () => {
        element('addRuleButton').addEventListener('click', addRule);
        element('renameRuleButton').addEventListener('click', renameRule);
        element('deleteRuleButton').addEventListener('click', deleteRule);
        element('clearEpisodesButton').addEventListener('click', clearEpisodes);
        element('closeDownloaderButton').addEventListener('click', () => window.parent.fwh.rssView.closeDownloader());
        element('savetoDifferentDir').addEventListener('change', (event) => {
            element('saveToText').disabled = !event.target.checked;
        });
        element('episodeFilterText').addEventListener('input', checkEpisodeFilter);
        element('ruleSettings').addEventListener('submit', (event) => {
            event.preventDefault();
            if (selectedRule === null)
                return;
            if (!checkEpisodeFilter()) {
                element('episodeFilterText').reportValidity();
                return;
            }
            saveRule(selectedRule, editedRule());
        });
        load();
    };

    document.addEventListener('DOMContentLoaded', init);
    return {reload: load};
})();
