// The RSS tab as a user drives it: subscribe to a feed, read it, write a
// download rule that fetches one article's torrent, mark everything read,
// delete the feed; then a feed whose article tries to run script. Run by
// tst_frontendtabs with FWH_FEED_URL and FWH_HOSTILE_URL.
import {api, check, login, openSession, showTab} from './tabsharness.mjs';

const feedUrl = process.env.FWH_FEED_URL;
const hostileUrl = process.env.FWH_HOSTILE_URL;
const {page, run} = await openSession();

const subscribe = async (rss, url) => {
    await rss.locator('#newFeedButton').click();
    const dialog = page.frameLocator('#newfeedPage_iframe');
    await dialog.locator('#feedURL').fill(url);
    await dialog.locator('#submitButton').click();
    await page.waitForSelector('#newfeedPage', {state: 'detached'});
    // the feed is named after its channel title once it is loaded
    const entry = rss.locator('#rssFeedTree li.feedEntry[title="' + url + '"]');
    await entry.waitFor();
    await entry.click();
    return entry;
};

await run(async () => {
    await login(page);
    const maindata = [];
    page.on('request', (request) => {
        if (request.url().includes('/api/v2/sync/maindata'))
            maindata.push(Date.now());
    });

    const rss = await showTab(page, 'showRssReader', 'rssTabFrame');
    check(await page.isVisible('#rssTabLink.selected'), 'the RSS tab is selected');
    check(await page.isHidden('#mainPanel'), 'the transfer list is out of sight');

    // 1. subscribe and read
    const feedEntry = await subscribe(rss, feedUrl);
    const articles = rss.locator('#rssArticleList li');
    await rss.locator('#rssArticleList li', {hasText: 'Other Thing 1'}).waitFor();
    check(await articles.count() === 2, 'both articles are listed');
    check(await rss.locator('#rssArticleList li.unread').count() === 2, 'both are unread');
    await feedEntry.locator('.unreadCount', {hasText: '(2)'}).waitFor();

    // the transfer list is polled only every 30 s behind this tab
    const before = maindata.length;
    await page.waitForTimeout(4000);
    check(maindata.length - before <= 1, 'sync/maindata slowed down: ' + (maindata.length - before) + ' polls in 4 s');

    // 2. a rule that matches one article, with a category
    await api(page, 'torrents/createCategory', {category: 'tv', savePath: ''});
    await rss.locator('#rssDownloaderButton').click();
    const rules = rss.frameLocator('#rssDownloaderFrame');
    await rules.locator('#addRuleButton').click();
    const newRule = page.frameLocator('#newrulePage_iframe');
    await newRule.locator('#name').fill('TV shows');
    await newRule.locator('#submitButton').click();
    await page.waitForSelector('#newrulePage', {state: 'detached'});
    await rules.locator('#rulesList li.selected', {hasText: 'TV shows'}).waitFor();
    check(!await rules.locator('#ruleFields').isDisabled(), 'the new rule can be edited');
    await rules.locator('#mustContainText').fill('Show');
    await rules.locator('#assignCategoryCombobox').selectOption('tv');
    await rules.locator('#addPausedCombobox').selectOption('always');
    await rules.locator('#rssDownloaderFeeds input[data-url="' + feedUrl + '"]').check();
    await rules.locator('#saveButton').click();
    await rules.locator('#matchingArticles li.matchArticle', {hasText: 'Show S01E01'}).waitFor();
    check(await rules.locator('#matchingArticles li.matchArticle').count() === 1, 'one article matches');

    // an episode filter that does not parse is shown as invalid and is not sent
    const episodeFilter = rules.locator('#episodeFilterText');
    await episodeFilter.fill('1x2-5;3x-');
    check(await episodeFilter.getAttribute('aria-invalid') === 'true', 'the episode filter is shown as invalid');
    check(!await episodeFilter.evaluate((e) => e.validity.valid), 'the form refuses the episode filter');
    await rules.locator('#saveButton').click();
    check((await (await api(page, 'rss/rules')).json())['TV shows'].episodeFilter === '', 'the invalid filter was not saved');
    await episodeFilter.fill('1x2-5;');
    check(await episodeFilter.getAttribute('aria-invalid') === 'false', 'a valid episode filter is accepted');
    await episodeFilter.fill('');

    // a second rule under a taken name is refused in its dialog
    await rules.locator('#addRuleButton').click();
    await newRule.locator('#name').fill('TV shows');
    await newRule.locator('#submitButton').click();
    await newRule.locator('#dialogError', {hasText: 'already exists'}).waitFor();
    await newRule.locator('[data-dialog="cancel"]').click();
    await page.waitForSelector('#newrulePage', {state: 'detached'});

    // clearing the downloaded episodes asks first, then keeps the rule
    await rules.locator('#clearEpisodesButton').click();
    const clear = page.frameLocator('#confirmruleclearPage_iframe');
    await clear.locator('#itemList li', {hasText: 'TV shows'}).waitFor();
    await clear.locator('#submitButton').click();
    await page.waitForSelector('#confirmruleclearPage', {state: 'detached'});

    const stored = await (await api(page, 'rss/rules')).json();
    check(stored['TV shows'] && (stored['TV shows'].assignedCategory === 'tv')
        && (stored['TV shows'].affectedFeeds[0] === feedUrl) && (stored['TV shows'].mustContain === 'Show')
        && (stored['TV shows'].addPaused === true) && (stored['TV shows'].previouslyMatchedEpisodes.length === 0)
        , 'the rule is stored as edited: ' + JSON.stringify(stored));

    // the torrent appears in the transfer list with the rule's category
    await page.click('#transfersTabLink');
    const row = page.locator('#transferList .dynamicTableRow', {has: page.locator('[data-column="name"]', {hasText: 'Show.S01E01.bin'})});
    await row.waitFor();
    check(await row.locator('[data-column="category"]').textContent() === 'tv', 'the rule set the category');

    // the rule's check box turns it off and on
    await page.click('#rssTabLink');
    const ruleBox = rules.locator('#rulesList li', {hasText: 'TV shows'}).locator('input[type="checkbox"]');
    await ruleBox.uncheck();
    const enabled = async () => (await (await api(page, 'rss/rules')).json())['TV shows'].enabled;
    for (let i = 0; (await enabled()) !== false; ++i)
        check(i < 50, 'the rule is turned off');
    await ruleBox.check();
    for (let i = 0; (await enabled()) !== true; ++i)
        check(i < 50, 'the rule is turned on again');

    // renaming and removing the rule
    await rules.locator('#renameRuleButton').click();
    const renameRule = page.frameLocator('#rename_rulePage_iframe');
    await renameRule.locator('#rename').fill('Series');
    await renameRule.locator('#submitButton').click();
    await rules.locator('#rulesList li.selected', {hasText: 'Series'}).waitFor();
    check(JSON.stringify(Object.keys(await (await api(page, 'rss/rules')).json())) === '["Series"]', 'the rule is renamed');
    await rules.locator('#deleteRuleButton').click();
    const removeRule = page.frameLocator('#confirmruledeletionPage_iframe');
    await removeRule.locator('#itemList li', {hasText: 'Series'}).waitFor();
    await removeRule.locator('#submitButton').click();
    await rules.locator('#rulesList li').first().waitFor({state: 'detached'});
    check(Object.keys(await (await api(page, 'rss/rules')).json()).length === 0, 'the rule is removed');

    // 3. mark all as read, rename the feed, a folder beside it, then delete both
    await rules.locator('#closeDownloaderButton').click();
    await feedEntry.click();
    await rss.locator('#markReadButton').click();
    await feedEntry.locator('.unreadCount', {hasText: '(0)'}).waitFor();
    await page.waitForFunction(() => document.querySelector('#rssTabFrame').contentDocument
        .querySelectorAll('#rssArticleList li.unread').length === 0);
    const items = await (await api(page, 'rss/items?withData=true')).json();
    check(Object.values(items)[0].articles.every((a) => a.isRead), 'the daemon holds them read');

    await feedEntry.click({button: 'right'});
    await rss.locator('.contextMenu li', {hasText: 'Rename...'}).click();
    const renameFeed = page.frameLocator('#rename_feedPage_iframe');
    check(await renameFeed.locator('#rename').inputValue() === 'Shows', 'the rename dialog starts from the name');
    await renameFeed.locator('#rename').fill('My shows');
    await renameFeed.locator('#submitButton').click();
    await feedEntry.locator('.itemName', {hasText: 'My shows'}).waitFor();

    await feedEntry.click({button: 'right'});
    await rss.locator('.contextMenu li', {hasText: 'New folder...'}).click();
    const newFolder = page.frameLocator('#newfolderPage_iframe');
    await newFolder.locator('#folderName').fill('Archive');
    await newFolder.locator('#submitButton').click();
    const folderEntry = rss.locator('#rssFeedTree li.folderEntry[data-path="Archive"]');
    await folderEntry.waitFor();

    const remove = async (entry, name) => {
        await entry.click({button: 'right'});
        await rss.locator('.contextMenu li', {hasText: 'Delete'}).click();
        const confirm = page.frameLocator('#confirmfeeddeletionPage_iframe');
        await confirm.locator('#itemList li', {hasText: name}).waitFor();
        await confirm.locator('#submitButton').click();
        await page.waitForSelector('#confirmfeeddeletionPage', {state: 'detached'});
        await entry.waitFor({state: 'detached'});
    };
    await remove(feedEntry, 'My shows');
    await remove(folderEntry, 'Archive');
    check(Object.keys(await (await api(page, 'rss/items')).json()).length === 0, 'the feed is gone from the daemon');

    // 4. an article that tries to run script: shown as text, nothing runs
    await subscribe(rss, hostileUrl);
    const article = rss.locator('#rssArticleList li', {hasText: 'Hostile'});
    await article.waitFor();
    check(await article.textContent() === '<img src=x onerror=alert(1)>Hostile <script>alert(2)</script>'
        , 'the title is text: ' + await article.textContent());
    await article.click();
    const description = rss.locator('#rssDetailsDescription');
    await description.locator('text=bold').waitFor();
    const found = await description.evaluate((node) => ({
        html: node.innerHTML,
        scripts: node.querySelectorAll('script, img, iframe, svg, object, embed').length,
        events: [...node.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
        links: [...node.querySelectorAll('a')].map((a) => a.getAttribute('href')),
        text: node.textContent,
    }));
    check(found.scripts === 0, 'no active element survives: ' + found.html);
    check(found.events === 0, 'no event attribute survives: ' + found.html);
    check(JSON.stringify(found.links) === JSON.stringify(['http://127.0.0.1:9/fine']), 'only the web link is a link: ' + found.html);
    check(found.text.includes('evil link') && found.text.includes('data link'), 'the other links stay as text');
    check(await rss.locator('#rssDetailsTitle a').count() === 0, 'a javascript: article link is not a link');
    // try what a reader would do: click and hover the former link and markup
    await description.locator('text=evil link').click();
    await description.locator('text=bold').hover();
    await description.locator('text=bold').click();
    check(await rss.locator('body').evaluate(() => window.fwhRan === undefined), 'no script of the feed ran');
    check(await page.evaluate(() => location.pathname) === '/', 'the main page stayed');

    // the browser keeps the tab shown and chosen over a reload; the View
    // menu hides it again
    await page.reload();
    await page.waitForSelector('#rssTabLink.selected');
    await page.frameLocator('#rssTabFrame').locator('#rssFeedTree li.feedEntry').waitFor();
    check(await page.isHidden('#searchTabLink'), 'the Search tab stays hidden');
    await page.click('#menubar .menuTitle >> nth=2');
    await page.click('#showRssReader');
    await page.waitForSelector('#rssTabLink', {state: 'hidden'});
    check(await page.isVisible('#transferList'), 'back on the transfer list');
});
