// What the browser scripts of the Search and RSS tabs share: a headless
// Chromium whose page errors, console errors, failed answers and script
// dialogs all count as problems, the login, and the report to the parent.
import {chromium} from 'playwright-core';

export const baseUrl = process.env.FWH_BASE_URL;
export const TIMEOUT = Number(process.env.FWH_TIMEOUT_MS || 30000);
export const problems = [];

export const check = (condition, message) => {
    if (!condition)
        throw new Error(message);
};

// The web API actions each page of these tabs may call.
const PAGE_ACTIONS = {
    '/views/search.html': ['search/plugins', 'search/start', 'search/stop', 'search/results'],
    '/views/searchplugins.html': ['search/enablePlugin', 'search/uninstallPlugin', 'search/updatePlugins'],
    '/views/installsearchplugin.html': ['search/installPlugin'],
    '/views/rss.html': ['app/preferences', 'rss/items', 'rss/markAsRead', 'rss/refreshItem'],
    '/views/rssDownloader.html': ['app/preferences', 'rss/items', 'rss/matchingArticles', 'rss/rules', 'rss/setRule'
        , 'torrents/categories'],
    '/newfeed.html': ['rss/addFeed', 'rss/addFolder', 'rss/moveItem'],
    '/newfolder.html': ['rss/addFeed', 'rss/addFolder', 'rss/moveItem'],
    '/rename_feed.html': ['rss/addFeed', 'rss/addFolder', 'rss/moveItem'],
    '/newrule.html': ['rss/setRule', 'rss/renameRule', 'rss/removeRule'],
    '/rename_rule.html': ['rss/setRule', 'rss/renameRule', 'rss/removeRule'],
    '/confirmruledeletion.html': ['rss/setRule', 'rss/renameRule', 'rss/removeRule'],
    '/confirmruleclear.html': [],
    '/confirmfeeddeletion.html': ['rss/removeItem'],
};

// Every API call of a listed page is one of its actions.
const watchActions = (page) => page.on('request', (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/api/v2/'))
        return;
    let from;
    try {
        from = new URL(request.frame().url()).pathname;
    }
    catch (e) {
        return;     // not from a frame
    }
    const action = url.pathname.slice('/api/v2/'.length);
    if (PAGE_ACTIONS[from] && !PAGE_ACTIONS[from].includes(action))
        problems.push(from + ' called ' + action);
});

// allowed: answers >= 400 the caller expects, by a test on the URL
export const startBrowser = async (allowed = () => false) => {
    const browser = await chromium.launch({
        executablePath: process.env.FWH_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox'],
    });
    const context = await browser.newContext({viewport: {width: 1400, height: 900}});
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (error) => problems.push('page error: ' + error.message));
    page.on('console', (msg) => {
        if ((msg.type() === 'error') && !/^Failed to load resource/.test(msg.text()))
            problems.push('console error: ' + msg.text());
    });
    page.on('response', (response) => {
        if ((response.status() >= 400) && !allowed(response.url()))
            problems.push('HTTP ' + response.status() + ' for ' + response.url());
    });
    watchActions(page);
    page.on('dialog', async (dialog) => {
        problems.push('dialog: ' + dialog.message());
        await dialog.dismiss();
    });
    return {browser, page};
};

export const login = async (page) => {
    await page.goto(baseUrl + '/');
    await page.waitForSelector('#loginform');
    await page.fill('#username', process.env.FWH_USERNAME);
    await page.fill('#password', process.env.FWH_PASSWORD);
    await page.click('#login');
    await page.waitForSelector('#transferList');
};

// Shows a tab through the View menu (entry id) and waits for its page.
export const showTab = async (page, entryId, frameId) => {
    await page.click('#menubar .menuTitle >> nth=2');
    await page.click('#' + entryId);
    await page.waitForSelector('#' + frameId);
    const frame = page.frameLocator('#' + frameId);
    await frame.locator('body.tabViewPage').waitFor();
    return frame;
};

// An API call with the page's session, outside the page.
export const api = async (page, action, form) => {
    const url = baseUrl + '/api/v2/' + action;
    const response = form ? await page.request.post(url, {form}) : await page.request.get(url);
    check(response.ok(), action + ' answered ' + response.status() + ': ' + await response.text());
    return response;
};

// On a failure: the text of every frame, to tell what the page showed.
export const describePage = async (page) => {
    for (const frame of page.frames()) {
        try {
            const text = await frame.evaluate(() => document.body ? document.body.innerText : '');
            problems.push('frame ' + frame.url() + ': ' + text.replace(/\s+/g, ' ').slice(0, 1500));
        }
        catch (e) {
            // a frame that went away meanwhile
        }
    }
};

export const finish = async (browser) => {
    await browser.close();
    for (const problem of problems)
        process.stdout.write('PROBLEM ' + problem + '\n');
    process.stdout.write(problems.length ? 'FAILED\n' : 'PASSED\n');
    process.exit(problems.length ? 1 : 0);
};
